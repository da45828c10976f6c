#include "kernel/picture/picture_p.h"

void pdfexi() {
  // Pending: shutting the outside PDF library down comes with placed PDF
  // pictures and the PDF layer.
}
