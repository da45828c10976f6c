#include <fileinfo/imaging.h>

namespace QorSys {

QorImage::~QorImage() = default;

}  // namespace QorSys
