#include "tools/host_rip.h"

#include "tools/host_jobs.h"

#include <kernel/edit/boxes.h>
#include <kernel/edit/select_by_point.h>
#include <kernel/job/jobstr.h>

#include <objectdb/flags.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace TivaneHost {

namespace {

const char* PickKind(const QorDB::Object* object) {
  if (object->hasProperties(QorDB::kPropCompound, true)) return "compound";
  if (object->hasProperties(QorDB::kPropGroup, true)) return "group";
  if (object->hasProperties(QorDB::kPropPath, true)) return "path";
  if (object->hasProperties(QorDB::kPropText, true)) return "text";
  return "object";
}

// The object's place in the order `tree` prints (from 1), 0 when not found.
int TreePlace(const jobstr* job, const QorDB::Object* wanted) {
  int place = 0;
  int found = 0;
  VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
    ++place;
    if (object == wanted && found == 0) found = place;
  });
  return found;
}

}  // namespace

bool ParsePointMm(const std::string& text, double& v, double& h) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  const std::string a = text.substr(0, comma);
  const std::string b = text.substr(comma + 1);
  char* end = nullptr;
  v = std::strtod(a.c_str(), &end);
  if (a.empty() || *end || !std::isfinite(v)) return false;
  h = std::strtod(b.c_str(), &end);
  return !b.empty() && !*end && std::isfinite(h) && std::fabs(v) < 1e6 && std::fabs(h) < 1e6;
}

int RunPick(const std::filesystem::path& in, double vMm, double hMm, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  const int result = OpenJobFile(job, in);
  if (result != 0) {
    log << "tivane_host: " << in.string() << " does not open (result " << result << ")\n";
    jobClose(job);
    return 1;
  }
  jobsetcur(job);
  QorSys::tn_rectangle<int> border{};
  borrec(job, border);
  const double unitsPerMm = QorDB::getppi() / 25.4;
  const int v = border.top + static_cast<int>(std::lround(vMm * unitsPerMm));
  const int h = border.left + static_cast<int>(std::lround(hMm * unitsPerMm));
  struct Variant {
    const char* name;
    void (*select)(jobstr*, int, int, QorDB::Object**);
  };
  const Variant variants[] = {{"selarea", selarea},
                              {"selareasel", selareasel},
                              {"selareact", selareact},
                              {"selareact2", selareact2}};
  for (const Variant& variant : variants) {
    QorDB::Object* object = nullptr;
    variant.select(job, v, h, &object);
    log << variant.name << ": ";
    if (object) {
      log << "#" << TreePlace(job, object) << " " << PickKind(object) << ", paint "
          << object->getPaint() << "\n";
    } else {
      log << "none\n";
    }
  }
  jobClose(job);
  return 0;
}

}  // namespace TivaneHost
