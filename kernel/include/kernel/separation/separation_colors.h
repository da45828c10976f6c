// The colours of a job's separations and the conversions that mix them.
//
// Each separation carries a CMYK definition (percent), a display colour (RGB
// 0..255), a CIE Lab colour and a saved CMYK copy. The conversions walk the
// separations in display order and mix the inks of a colour: a transparent
// ink takes away its share of what lies below, an opaque ink covers it by its
// percentage.
//
// Value scales: 8-bit colour values are percent 0..100 with 255 = not
// painted; 16-bit values are percent x 256 (0..25600) with 0xFF00 = not
// painted; pixel values are 0..255 where said.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>

class jobstr;

// ---- Setting colours ----
// Sets the CMYK definition, with the display colour computed from it and Lab
// unknown (0, 0, 0); nothing when the values are the record's. Without
// `withoutConfirmation` the host may refuse (nothing changes then).
KERNEL_API void SeparationSetCMYK(jobstr* job, int slot, int c, int m, int y, int k,
                                  bool withDisplayColour, bool withoutConfirmation);
// Sets the display colour (the host may refuse) and sends 'sdic'.
KERNEL_API void SeparationSetDisplayColor(jobstr* job, int slot, int r, int g, int b,
                                          bool withoutConfirmation);
// Copies every named separation's CMYK into its saved CMYK.
KERNEL_API void sepcmykall(jobstr* job);
KERNEL_API void sepSetLab(jobstr* job, int slot, float l, float a, float b);
KERNEL_API void sepGetLab(const jobstr* job, int slot, float& l, float& a, float& b);
// The display colour; black for the black process slot.
KERNEL_API void sepgetrgb(const jobstr* job, int slot, uint8_t rgb[3]);
KERNEL_API void sepGetScreenRgb(const jobstr* job, int slot, int& r, int& g, int& b);
// CMYK definition and saved CMYK of a slot, percent and percent x 256.
KERNEL_API void sepcmyk(const jobstr* job, int slot, int& c, int& m, int& y, int& k);
KERNEL_API void sepcmyk16(const jobstr* job, int slot, int& c, int& m, int& y, int& k);
KERNEL_API void seppcmyk(const jobstr* job, int slot, int& c, int& m, int& y, int& k);
KERNEL_API void seppcmyk16(const jobstr* job, int slot, int& c, int& m, int& y, int& k);
// A default ink: 30 % of cyan, magenta and yellow, 15 % of black.
KERNEL_API void sepsetdefink(const jobstr* job, uint8_t values[64]);
// Display colours through colour management, and back.
KERNEL_API void seprgball(jobstr* job);
KERNEL_API void seprgbreset(jobstr* job);

namespace TivaneLib {
// Stores the display colour; no confirmation, no event.
KERNEL_API void sepSetRGB(jobstr* job, int slot, int r, int g, int b);
// Lightness 0..100 of a separation's ink.
KERNEL_API float GetLuminance(const jobstr* job, int slot);
}  // namespace TivaneLib

// ---- Conversions of colours (64 values by slot) ----
KERNEL_API void seprgb(const jobstr* job, const uint8_t values[64], int& r, int& g, int& b);
// The same mixing for `n` given inks.
KERNEL_API void seprgb(int n, const uint8_t* inkR, const uint8_t* inkG, const uint8_t* inkB,
                       const uint8_t* opaque, const uint8_t* values, int& r, int& g, int& b);
KERNEL_API void sepcmyk(const jobstr* job, const uint8_t values[64], bool technicalCovers, int& c,
                        int& m, int& y, int& k);
KERNEL_API void sepcmyk(const jobstr* job, const uint16_t values[64], bool technicalCovers, int& c,
                        int& m, int& y, int& k);
KERNEL_API void seppcmyk(const jobstr* job, const uint8_t values[64], int& c, int& m, int& y,
                         int& k);
KERNEL_API void seppcmyk(const jobstr* job, const uint16_t values[64], int& c, int& m, int& y,
                         int& k);
// C, M, Y, K on 0..255 in integer arithmetic; disabled separations left out.
KERNEL_API void sepcmyk255(const jobstr* job, const uint8_t values[64], int& c, int& m, int& y,
                           int& k);

// ---- Pixels (64 pixel values 0..255 by slot) ----
KERNEL_API void seppixcmyk(const jobstr* job, const uint8_t pixels[64], int& c, int& m, int& y,
                           int& k);
KERNEL_API void seppixcmyk(const jobstr* job, const uint16_t pixels[64], int& c, int& m, int& y,
                           int& k);
KERNEL_API void seppixrgb(const jobstr* job, const uint8_t pixels[64], int& r, int& g, int& b);
KERNEL_API void seppixrgb(const jobstr* job, const uint16_t pixels[64], int& r, int& g, int& b);

// ---- Rows of one separation ----
// Mixes `n` pixel values of a slot into a BGRA row (4 bytes a pixel).
KERNEL_API void seprgbadd(const jobstr* job, int slot, const uint8_t* row, uint8_t* bgra, int n,
                          bool monochrome, bool negative);
// Mixes `n` pixel values (255 = no ink) of a slot into a CMYK row (4 bytes a
// pixel, 0..255), from the CMYK definition or the saved CMYK.
KERNEL_API void sepcmyklin(const jobstr* job, int slot, const uint8_t* row, uint8_t* cmyk, int n);
KERNEL_API void seppcmyklin(const jobstr* job, int slot, const uint8_t* row, uint8_t* cmyk, int n);

// ---- Checks ----
// Warns about process separations whose CMYK is not the pure process colour.
KERNEL_API void warnIfbadCMYKSeparations(const jobstr* job, bool namesOnly);

// Renders `n` separated pixels to BGRA. Per-separation arrays are indexed by
// slot: `rows` (null: no row), `negative`, `percentage` (255: left out),
// `basePercentage` and, with an alpha row, `alphaFactor` (0: left out).
// The overlay row (null: none) blends the overlay colour in by
// `overlayPercentage`.
struct SeparationRun {
  const uint8_t* alphaRow = nullptr;
  bool invertAlpha = false;
  const int* alphaFactor = nullptr;
  const uint8_t* const* rows = nullptr;
  const bool* negative = nullptr;
  const int* percentage = nullptr;
  const uint8_t* overlayRow = nullptr;
  bool invertOverlay = false;
  int overlayR = 0, overlayG = 0, overlayB = 0;
  int overlayPercentage = 0;
  const int* basePercentage = nullptr;
};
KERNEL_API void seprgbrun(const jobstr* job, uint8_t* bgra, int n, const SeparationRun& run);
