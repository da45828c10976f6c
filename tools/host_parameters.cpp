/*
 * Builds sample artwork bound to user parameters, writes a job's parameter tree as XML and applies
 * one database record to a job. The three entry points do not call one another and share only the
 * job and streams passed in; each returns 0 or 1. The sample makes its parameters first, because
 * the texts and the box refer to them by id, and sets the values last. The fill parses the
 * database, checks the record number, then lets `FillReport` print the values while `ErrorCounter`
 * decides the result. Nothing here saves the job, so the result is the caller's sign whether to do
 * so.
 */
#include "tools/host_parameters.h"

#include "tools/host_files.h"

#include <kernel/creator/shapes.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/texts.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_table.h>
#include <kernel/parameters/parameter_database.h>
#include <kernel/parameters/parameter_objects.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>

#include <appcore/font_caching.h>
#include <appcore/text_parameters.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/text.h>
#include <objectdb/units.h>

#include <syslib/file_spec.h>
#include <xmllib/document.h>
#include <xmllib/element.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

namespace TivaneHost {

namespace {

// Counts the errors the libraries show while it is installed (a text that
// cannot show a value is one), passing every message on.
class ErrorCounter final : public QorGen::MessageSink {
 public:
  // Installs itself and keeps the sink it displaced. Two counters must therefore end in reverse
  // order of their making, or an ended one could be installed again.
  ErrorCounter() : mPrevious(QorGen::SetMessageSink(this)) {}
  ~ErrorCounter() override { QorGen::SetMessageSink(mPrevious); }
  // A copy would put the previous sink back at its own end, while the first counter is still meant
  // to be counting.
  ErrorCounter(const ErrorCounter&) = delete;
  ErrorCounter& operator=(const ErrorCounter&) = delete;

  void Show(const QorGen::MessageRecord& record) override {
    if (record.severity >= QorGen::kSeverityError) ++mErrors;
    // There may have been no sink before this one, so the pointer is tested before each forwarded
    // call.
    if (mPrevious) mPrevious->Show(record);
  }
  // Blocks are passed on but not counted, so the previous sink sees its begin and end calls in the
  // same pairs as without the counter.
  void BeginBlock(int kind) override {
    if (mPrevious) mPrevious->BeginBlock(kind);
  }
  void EndBlock(int kind) override {
    if (mPrevious) mPrevious->EndBlock(kind);
  }
  int Errors() const { return mErrors; }

 private:
  QorGen::MessageSink* mPrevious;
  int mErrors = 0;
};

// Counts the descendants but not `element` itself. A root with two children, one of which has
// three of its own, gives (1 + 0) + (1 + 3) = 5.
size_t CountElements(const Xml::Element& element) {
  size_t count = 0;
  for (size_t i = 0; i < element.GetChildCount(); ++i) {
    count += 1 + CountElements(*element.GetChild(i));
  }
  return count;
}

const char* DelimiterName(int delimiter) {
  switch (delimiter) {
    case 0:
      return "semicolon";
    case 1:
      return "comma";
    case 2:
      return "tab";
    default:
      return "blanks";
  }
}

const char* EncodingName(QorLinkResolver::Encoding encoding) {
  switch (encoding) {
    case QorLinkResolver::Encoding::kUtf8WithMark:
      return "UTF-8 (byte-order mark)";
    case QorLinkResolver::Encoding::kUtf8:
      return "UTF-8 (no byte-order mark)";
    default:
      return "Windows-1252 (no byte-order mark, not UTF-8)";
  }
}

// Prints each value as it is applied.
class FillReport : public QorLinkResolver::UpdateParameterInterface {
 public:
  explicit FillReport(std::ostream& report) : mReport(report) {}
  // Prints the value last handed to `ValueRead`, since this call brings only the id; the resolver
  // must call `ValueRead` first for the line to be right.
  void ParameterSet(jobstr*, int id) override {
    mReport << "  parameter " << id << " = \"" << mValue << "\"\n";
  }
  void ValueRead(const std::string& value) override { mValue = value; }

 private:
  std::ostream& mReport;
  std::string mValue;
};

// A variable text: "LABEL: ", a run that shows parameter `id` and ".", in
// the default font at 24 pt, its origin at (v, h).
QorDB::Text* SampleVariableText(jobstr* job, const std::string& label, int id, int v, int h) {
  auto* stream = new QorDB::textyp();
  stream->header.originV = v;
  stream->header.originH = h;
  // Font and size go into the stream before the first character so that they apply to the whole
  // text. The added 0.5 rounds the size to the nearest unit: at 254 units per inch, 24 pt is 84.67
  // and becomes 85.
  stream->AddParameterValue(TivaneCore::kTextFont, TivaneCore::fondef(job->fontCache));
  stream->AddParameterValue(TivaneCore::kTextSize,
                            static_cast<int32_t>(24 * QorDB::getppi() / 72.0 + 0.5));
  for (const char c : label + ": ") stream->AddChar(static_cast<uint8_t>(c));
  // The id opens the variable run and the 0 below closes it. The '?' is the run's one character;
  // the full stop must come after the 0, or it would belong to the run too.
  stream->AddParameterValue(TivaneCore::kTextVariable, id);
  stream->AddChar('?');
  stream->AddParameterValue(TivaneCore::kTextVariable, 0);
  stream->AddChar('.');
  stream->AddEndMarker();
  return createText(job, stream, nullptr);
}

}  // namespace

int AddSampleParameterArtwork(jobstr* job, std::ostream& log) {
  if (texfonini() != 0) {
    log << "tivane_host: no font is installed for the parameter texts\n";
    return 1;
  }
  const int customer = parkey(job, 0, "Customer", "Customer", 0);
  const int product = parkey(job, 0, "Product", "Product", 0);
  const int height = parkey(job, 0, "Height", "Height", 0);
  const int width = parkey(job, 0, "Width", "Width", 0);
  // All four ids are checked before any layer or object is made, so no text or box is bound to an
  // id that does not exist. It also makes the casts to unsigned below harmless to the value.
  if (customer <= 0 || product <= 0 || height <= 0 || width <= 0) {
    log << "tivane_host: the user parameters could not be made\n";
    return 1;
  }
  QorDB::Layer* layer = laynew(job, "Parameters", 0, nullptr);
  if (!layer) return 1;
  // Whole units per millimetre. The multiplication comes first because 10 / 254 alone would be 0
  // in integers; at 1200 units per inch the result is 47, cut from 47.24, and the offsets below
  // are multiples of that.
  const int mm = QorDB::getppi() * 10 / 254;
  const int top = bortop(job);
  const int left = borlef(job);
  QorDB::Text* first = SampleVariableText(job, "Customer", customer, top + 20 * mm, left + 20 * mm);
  QorDB::Text* second = SampleVariableText(job, "Product", product, top + 35 * mm, left + 20 * mm);
  // Both texts are tested before either is inserted, so the layer never gets just one of them.
  if (!first || !second) return 1;
  QorDB::objins(layer, first);
  QorDB::objins(layer, second);
  // A box whose height and width are the two distance parameters, centred
  // below the texts.
  auto* box = new crebox(job);
  box->SetSize(40 * mm, 60 * mm);
  // Height comes before width, as in `SetSize`; swapping the ids would tie each side to the other
  // parameter.
  box->SetSizeLinks(static_cast<uint32_t>(height), static_cast<uint32_t>(width));
  // With a height of 40 mm and a width of 60 mm the box reaches from 60 to 100 mm below the
  // border's top and from 30 to 90 mm right of its left edge.
  const int centreV = top + 80 * mm;
  const int centreH = left + 60 * mm;
  QorDB::Path* path = box->MakePath(centreV, centreH);
  if (!path) {
    // Until `setObjectCreator` ties the box to the path, this function still owns it.
    delete box;
    return 1;
  }
  path->setObjectCreator(box);
  // The same centre as given to `MakePath`, with an identity matrix: the box is neither turned nor
  // scaled.
  path->setCreatorTransformation(centreV, centreH, 1, 0, 0, 1);
  path->setPaint(4);
  QorDB::objins(layer, path);
  // Set once the objects are bound, so a single job update reaches them all. The two distances
  // equal the size given to the box above, so the update leaves its size as it was drawn.
  SetParameterStringValue(job, customer, "Sample customer");
  SetParameterStringValue(job, product, "Sample product");
  SetParameterStringValue(job, height, "40 mm");
  SetParameterStringValue(job, width, "60 mm");
  // Every object shows its parameters' values from the start.
  parupdjob(job);
  log << "bound two texts and a box to the user parameters Customer, Product, Height and Width\n";
  return 0;
}

int RunParameterExport(const jobstr* job, const std::filesystem::path& out, std::ostream& report) {
  auto root = std::make_unique<Xml::Element>("Parameters");
  SaveParameters2XML(job, *root);
  // Both pointers lead into the tree that `root` owns and may be null, which counts as 0. They
  // must not be used after `root` is moved into the document below.
  const Xml::Element* users = root->getElement("UserParameters");
  const Xml::Element* server = root->getElement("Kexel");
  report << "parameters: " << CountElements(*root) << " elements, "
         << (users ? users->GetChildCount() : 0) << " user parameters, "
         << (server ? server->GetChildCount() : 0) << " server parameters\n";
  std::string text;
  try {
    // The XML is made in memory first, so a failure here leaves an earlier output file untouched.
    text = Xml::Document(std::move(root)).SaveToString();
  } catch (const std::exception& error) {
    report << "cannot write the parameters: " << error.what() << "\n";
    return 1;
  }
  // Errors of the write go to standard error; flushing puts the counts ahead of them when both
  // streams reach the same terminal.
  report.flush();
  if (!WriteHostFile(out, text, std::cerr)) return 1;
  report << "written to " << out.string() << "\n";
  return 0;
}

int RunFill(jobstr* job, const std::filesystem::path& database, int record, std::ostream& report) {
  QorLinkParameters settings;
  settings.quotesGroup = 1;
  settings.trimBlanks = 1;
  settings.stripQuotes = 1;
  // A database that cannot be read is named with the system's reason, not
  // taken for an empty one.
  if (std::ifstream probe(database, std::ios::binary); !probe || probe.peek() == EOF) {
    // Taken before anything else runs, because the folder test and the output may change errno.
    const int reason = errno;
    std::error_code error;
    // The folder test comes first, since some systems let a folder be opened. Reaching the end of
    // an empty file does not set the stream's fail state, so `probe` still tests true there, while
    // a failed open tests false and gets the system's reason.
    report << "tivane_host: cannot read " << database.string() << ": "
           << (std::filesystem::is_directory(database, error) ? "it is a folder"
               : probe                                        ? "the file is empty"
                                                              : std::strerror(reason))
           << "\n";
    return 1;
  }
  QorLinkResolver resolver(settings);
  const QorSys::FileSpec file(database);
  resolver.parseDatabase(job, file);
  const int records = resolver.getNumberOfRecords();
  report << "encoding: " << EncodingName(resolver.GetEncoding()) << "\n"
         << "delimiter: " << DelimiterName(settings.delimiter) << "\n"
         << "layout: parameters in " << (settings.parametersInColumns ? "columns" : "lines")
         << ", names in first line " << (settings.namesInFirstLine ? "yes" : "no")
         << ", names in first column " << (settings.namesInFirstColumn ? "yes" : "no") << "\n"
         << "records: " << records << "\n";
  // Checked after the report, so the user sees the record count with the refusal. With 3 records,
  // 0 to 2 pass and -1 and 3 do not.
  if (record < 0 || record >= records) {
    report << "record " << record << " is not in the database\n";
    return 1;
  }
  FillReport watcher(report);
  // Installed after the parse, so only errors shown while the record is applied count. The
  // previous sink returns when the function ends.
  ErrorCounter errors;
  resolver.readValue(file, record, job, 0, nullptr, &watcher);
  // By now values may already have been set in the job in memory; the result 1 is what tells the
  // caller not to keep them.
  if (errors.Errors() > 0) {
    report << "tivane_host: record " << record
           << " could not be shown in every object that uses it; nothing is saved\n";
    return 1;
  }
  report << "record " << record << " applied\n";
  return 0;
}

}  // namespace TivaneHost
