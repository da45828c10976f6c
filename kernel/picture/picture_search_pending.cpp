#include <kernel/picture/picture_search.h>

std::map<QorSys::filref, QorSys::filref>& GetImageReplacementMap() {
  // Pending: relinking pictures fills this map; until then it stays empty.
  static std::map<QorSys::filref, QorSys::filref> replacements;
  return replacements;
}

int SearchPicture(const std::string& /*name*/, QorSys::filref& /*found*/,
                  const QorSys::filref& /*folder*/, int /*type*/, bool /*quiet*/) {
  // Pending: the search of the picture folders (the picture root folder and
  // the folders of the job's pictures) comes with placed pictures; until
  // then nothing is found.
  return 0;
}
