#include "tools/host_parameters.h"

#include <kernel/parameters/parameter_database.h>
#include <kernel/parameters/parameter_objects.h>

#include <syslib/file_spec.h>
#include <xmllib/document.h>
#include <xmllib/element.h>

#include <fstream>
#include <memory>
#include <string>

namespace TivaneHost {

namespace {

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

// Prints each value as it is applied.
class FillReport : public QorLinkResolver::UpdateParameterInterface {
 public:
  explicit FillReport(std::ostream& report) : mReport(report) {}
  void ParameterSet(jobstr*, int id) override {
    mReport << "  parameter " << id << " = \"" << mValue << "\"\n";
  }
  void ValueRead(const std::string& value) override { mValue = value; }

 private:
  std::ostream& mReport;
  std::string mValue;
};

}  // namespace

int RunParameterExport(const jobstr* job, const std::filesystem::path& out, std::ostream& report) {
  auto root = std::make_unique<Xml::Element>("Parameters");
  SaveParameters2XML(job, *root);
  const Xml::Element* users = root->getElement("UserParameters");
  const Xml::Element* server = root->getElement("Kexel");
  report << "parameters: " << CountElements(*root) << " elements, "
         << (users ? users->GetChildCount() : 0) << " user parameters, "
         << (server ? server->GetChildCount() : 0) << " server parameters\n";
  std::string text;
  try {
    text = Xml::Document(std::move(root)).SaveToString();
  } catch (const std::exception& error) {
    report << "cannot write the parameters: " << error.what() << "\n";
    return 1;
  }
  std::ofstream output(out, std::ios::binary | std::ios::trunc);
  output << text;
  output.close();
  if (!output) {
    report << "cannot write " << out.string() << "\n";
    return 1;
  }
  report << "written to " << out.string() << "\n";
  return 0;
}

int RunFill(jobstr* job, const std::filesystem::path& database, int record, std::ostream& report) {
  QorLinkParameters settings;
  settings.quotesGroup = 1;
  settings.trimBlanks = 1;
  settings.stripQuotes = 1;
  QorLinkResolver resolver(settings);
  const QorSys::FileSpec file(database);
  resolver.parseDatabase(job, file);
  const int records = resolver.getNumberOfRecords();
  report << "delimiter: " << DelimiterName(settings.delimiter) << "\n"
         << "layout: parameters in " << (settings.parametersInColumns ? "columns" : "lines")
         << ", names in first line " << (settings.namesInFirstLine ? "yes" : "no")
         << ", names in first column " << (settings.namesInFirstColumn ? "yes" : "no") << "\n"
         << "records: " << records << "\n";
  if (record < 0 || record >= records) {
    report << "record " << record << " is not in the database\n";
    return 1;
  }
  FillReport watcher(report);
  resolver.readValue(file, record, job, 0, nullptr, &watcher);
  report << "record " << record << " applied\n";
  return 0;
}

}  // namespace TivaneHost
