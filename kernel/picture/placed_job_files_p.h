// The record of a job file placed as a picture.
#pragma once

#include <kernel/picture/picture_record.h>

#include <array>
#include <memory>
#include <string>

// Sizes and boxes are kept in units of `resolution` (the header reader
// gives database units, so a record read from a file has the database's
// resolution).
class arttyp : public picturetyp {
 public:
  arttyp();
  arttyp(const arttyp&) = delete;
  arttyp& operator=(const arttyp&) = delete;
  ~arttyp() override;

  // Clears what a read fills: separations, nested parameters, job ticket
  // and page boxes.
  void ResetHeader();
  // Takes the clipping path (owned; the previous one is freed).
  void SetClippingPath(QorDB::Object* path);
  QorDB::Object* GetClippingPath() const { return clippingPath; }

  int resolution;
  int height = 0;
  int width = 0;
  int visibleTop = 0;
  int visibleBottom = 0;
  int visibleLeft = 0;
  int visibleRight = 0;
  int separatedPreviewState = 1;
  bool used = false;
  int fileVersion = 0;
  bool textChecked = false;
  bool hasSeparatedPreview = false;
  std::array<int, kPictureSeparationCount> separationMapping{};
  std::array<unsigned char, kPictureSeparationCount> separationUsage{};
  std::unique_ptr<NestedParameters> nestedParameters;
  std::unique_ptr<Xml::Element> jobTicket;
  int previewBox = 0;
  std::shared_ptr<std::string> xmpData;

 private:
  QorDB::Object* clippingPath = nullptr;  // owned, detached
};
