#include "ocr/OCRMemory.h"

#include <malloc.h>

namespace ocr {

void releaseFreeMemory() {
  // Also hands back whole free pages inside each heap, not only at its top.
  malloc_trim(0);
}

}  // namespace ocr
