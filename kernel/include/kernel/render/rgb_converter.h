// The on-screen preview of a render: four bytes per pixel (0 or 255 for
// "outside every object", then red, green, blue) mixed from the separated
// lines of a scan converter, with the highlight, fading, grey, negating and
// byte-order options of the preview and optional 2x anti-aliasing.
#pragma once

#include <kernel/render/scan_converter.h>

namespace SC {

KERNEL_API SP<ConverterStream> RgbConverterFactory(SP<Environment> environment,
                                                   SP<SeparationTable> table,
                                                   const QorSys::tn_rectangle<int>& window,
                                                   QorDB::Object* root, SP<Options> options,
                                                   SP<CacheObject> cache);

using RgbConverterFactoryFunction = SP<ConverterStream> (*)(SP<Environment>, SP<SeparationTable>,
                                                            const QorSys::tn_rectangle<int>&,
                                                            QorDB::Object*, SP<Options>,
                                                            SP<CacheObject>);

}  // namespace SC

extern "C" KERNEL_API SC::RgbConverterFactoryFunction GetRgbConverterFactory();
