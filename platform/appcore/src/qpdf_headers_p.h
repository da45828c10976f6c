// The qpdf headers that the report documents use, for the documents and
// their tests.
#pragma once

// qpdf 11's JSON header does not compile with clang 14 and libstdc++ in
// C++20 mode (a constexpr vector destructor of an incomplete type); reports
// never use qpdf's JSON, so under clang a declaration stands in for it.
#if defined(__clang__) && !defined(JSON_HH)
#define JSON_HH
class JSON;
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
