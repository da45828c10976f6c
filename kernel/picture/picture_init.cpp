#include <kernel/picture/picture_services.h>

void pdfexi() {
  // The PDF layer over qpdf keeps no library-wide state: each placed page
  // opens and closes its document, so there is nothing to shut down.
}
