// Process-colour output of a render: four bytes per pixel (cyan, magenta,
// yellow, black) mixed from the separated lines of a scan converter.
#pragma once

#include <kernel/render/scan_converter.h>

namespace SC {

// Renders `window` of the environment under `root` and delivers each line
// as C M Y K ink bytes (0 = no ink). Option "NegateSeparations" stores the
// transmissions instead (255 = no ink); option "LittleEndian" stores each
// pixel as K Y M C.
KERNEL_API SP<ConverterStream> CmykConverterFactory(SP<Environment> environment,
                                                    SP<SeparationTable> table,
                                                    const QorSys::tn_rectangle<int>& window,
                                                    QorDB::Object* root, SP<Options> options,
                                                    SP<CacheObject> cache);

using CmykConverterFactoryFunction = SP<ConverterStream> (*)(SP<Environment>, SP<SeparationTable>,
                                                             const QorSys::tn_rectangle<int>&,
                                                             QorDB::Object*, SP<Options>,
                                                             SP<CacheObject>);

}  // namespace SC

extern "C" KERNEL_API SC::CmykConverterFactoryFunction GetCmykConverterFactory();
