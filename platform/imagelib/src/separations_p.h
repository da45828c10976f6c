// The separation data of an image channel: process inks by name or place,
// spot colours from the display colour of the image resources.
#pragma once

#include <imagelib/image.h>
#include <imagelib/image_resources.h>

#include <string>

namespace QorSys::ImageSeparations {

// The channel `index` of an image. With `processOrder` the first four
// channels are cyan, magenta, yellow and black; a name is used as given, an
// empty one becomes the process name or "Channel n" (n from 1).
QorImage::SeparationData InkSeparation(const std::string& name, uint32_t index, bool processOrder,
                                       const ImageResources::Channel* display);

// The same with a name in UTF-16 (Photoshop documents).
QorImage::SeparationData InkSeparation(const Uni16String& name, uint32_t index, bool processOrder,
                                       const ImageResources::Channel* display);

}  // namespace QorSys::ImageSeparations
