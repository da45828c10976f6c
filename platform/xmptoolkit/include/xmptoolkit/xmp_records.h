// The records of an XMP packet as the kernel fills and reads them. Each
// compares field by field: a record written and read back compares equal.
#pragma once

#include <string>
#include <vector>

// Document data: the title, three dates ("now" is the time of writing), the
// creator tool and the producer.
struct XMPlDocData {
  std::string title;
  std::string createDate;
  std::string modifyDate;
  std::string metadataDate;
  std::string creatorTool;
  std::string producer;
  bool operator==(const XMPlDocData&) const = default;
};

// Page dimensions: the unit, the trim size, the four margins and the two
// distortion factors.
struct XMPlDimDat {
  std::string unit;
  double height = 0.0;
  double width = 0.0;
  double topMargin = 0.0;
  double bottomMargin = 0.0;
  double leftMargin = 0.0;
  double rightMargin = 0.0;
  double distortionVertical = 1.0;
  double distortionHorizontal = 1.0;
  bool operator==(const XMPlDimDat&) const = default;
};

// An ink: its names and book, display colour (0 to 1), use, printing
// method, screen and coverage.
struct XMPlInk {
  std::string name;
  std::string inkType;
  std::string inkBook;
  std::string inkAlias;
  std::string inkName;  // the name of the ink in its ink book
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  std::string use;
  std::string printingMethod;
  double ruling = 0.0;
  double angle = 0.0;
  std::string dotShape;
  bool coverageValid = false;
  double coverage = 0.0;
  double coverageArea = 0.0;
  bool operator==(const XMPlInk&) const = default;
};

struct XMPlPlate {
  std::string name;
  std::string book;
  bool operator==(const XMPlPlate&) const = default;
};

// A surface: the trim rectangle and the media rectangle about it (mm).
struct XMPlSurface {
  double trimX = 0.0;
  double trimY = 0.0;
  double trimWidth = 0.0;
  double trimHeight = 0.0;
  double mediaX = 0.0;
  double mediaY = 0.0;
  double mediaWidth = 0.0;
  double mediaHeight = 0.0;
  bool operator==(const XMPlSurface&) const = default;
};

struct XMPlImposition {
  std::vector<XMPlSurface> surfaces;
  std::vector<XMPlPlate> plates;
  bool operator==(const XMPlImposition&) const = default;
};

// The registration of a structural-design (CAD) file.
struct XMPlCadReg {
  std::string url;
  std::string mediaType;
  std::string name;
  int angle = 0;
  double originX = 0.0;
  double originY = 0.0;
  bool operator==(const XMPlCadReg&) const = default;
};

// A file the document depends on: URL, media type, page, kind, use count.
struct XMPlExtRef {
  std::string url;
  std::string mediaType;
  int page = 0;
  std::string kind;
  int count = 0;
  bool operator==(const XMPlExtRef&) const = default;
};

struct XMPlFont {
  std::string name;
  std::string type;
  bool composite = false;
  std::string embedding;
  bool operator==(const XMPlFont&) const = default;
};

struct XMPlLay {
  std::string name;
  bool printing = true;
  bool locked = false;
  bool operator==(const XMPlLay&) const = default;
};

struct XMPlBarcode {
  std::string kind;
  std::string symbolSize;
  std::string code;
  double length = 0.0;
  bool lengthFlag = true;
  bool magnificationFlag = false;
  double magnification = 0.0;
  double width = 0.0;
  bool operator==(const XMPlBarcode&) const = default;
};

struct XMPlPagRange {
  int first = 0;
  int last = 0;
  std::vector<int> pages;
  bool operator==(const XMPlPagRange&) const = default;
};
