// The XML layer: elements, documents and diagnostic messages.
#pragma once

#include <xmllib/document.h>
#include <xmllib/dtd.h>
#include <xmllib/element.h>
#include <xmllib/message.h>
#include <xmllib/numbers.h>
#include <xmllib/stream.h>
#include <xmllib/xmllib_export.h>
