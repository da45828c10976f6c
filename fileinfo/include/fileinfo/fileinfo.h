// All public headers of the file information library.
#pragma once

#include <fileinfo/extractor.h>
#include <fileinfo/extractor_pdf.h>
#include <fileinfo/extractor_ps.h>
#include <fileinfo/file_info.h>
#include <fileinfo/fileinfo_export.h>
#include <fileinfo/imaging.h>
