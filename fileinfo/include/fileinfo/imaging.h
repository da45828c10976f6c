// The image library's types that the file-information records and extractors
// name: images and their separation data, preview kinds and the job-format
// numbers of the format detector.
#pragma once

#include <imagelib/image.h>
#include <imagelib/preview.h>
