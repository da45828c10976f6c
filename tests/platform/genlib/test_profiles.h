// ICC profiles made with Little CMS for the tests of the colour links: a
// small CMYK output profile with tables, an ink-limiting device link and a
// device link of curves only.
#pragma once

#include <genlib/colour_link.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace GenlibTest {

using QorGen::ColourProfile;
using QorGen::ColourProfileHandle;

// Converts between CIE Lab and sRGB in floating point, for the samplers.
struct LabRgb {
  LabRgb() {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    toRgb = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_NOCACHE);
    toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_NOCACHE);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
  }
  ~LabRgb() {
    cmsDeleteTransform(toRgb);
    cmsDeleteTransform(toLab);
  }
  cmsHTRANSFORM toRgb;
  cmsHTRANSFORM toLab;
};

// CMYK (16 bits) to encoded Lab: inks multiply the light, as cmykrgb does.
inline cmsInt32Number CmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const double white = 1.0 - in[3] / 65535.0;
  double rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = (1.0 - in[i] / 65535.0) * white;
  cmsCIELab lab;
  cmsDoTransform(static_cast<LabRgb*>(cargo)->toLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}

// Encoded Lab to CMYK without black: the complements of the sRGB colour.
inline cmsInt32Number LabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  double rgb[3];
  cmsDoTransform(static_cast<LabRgb*>(cargo)->toRgb, &lab, rgb, 1);
  for (int i = 0; i < 3; ++i) {
    out[i] =
        static_cast<cmsUInt16Number>(std::lround((1.0 - std::clamp(rgb[i], 0.0, 1.0)) * 65535));
  }
  out[3] = 0;
  return TRUE;
}

inline void WriteClut(cmsHPROFILE profile, cmsTagSignature tag, int grid, int in, int out,
                      cmsSAMPLER16 sampler, LabRgb& cargo) {
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, in, out);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, in, out, nullptr);
  cmsStageSampleCLut16bit(clut, sampler, &cargo, 0);
  // ICC 4 tables have the layout curves, table, curves; identity curves here.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, in, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, out, nullptr));
  cmsWriteTag(profile, tag, pipeline);
  cmsPipelineFree(pipeline);
}

// The bytes of a small CMYK output profile with a Lab connection space.
inline std::vector<uint8_t> MakeCmykProfileBytes() {
  LabRgb cargo;
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  WriteClut(profile, cmsSigAToB0Tag, 9, 4, 3, &CmykToLab, cargo);
  WriteClut(profile, cmsSigBToA0Tag, 17, 3, 4, &LabToCmyk, cargo);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

inline std::vector<uint8_t> Save(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// A CMYK device link that limits the total ink to `percent`.
inline ColourProfileHandle InkLimit(double percent) {
  const std::vector<uint8_t> bytes = Save(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, percent));
  return ColourProfile::FromICC(bytes.data(), bytes.size());
}

// A small CMYK device link: a gamma curve per ink, no table.
inline std::vector<uint8_t> MakeCurveLinkBytes() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigLinkClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigCmykData);
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[4] = {gamma, gamma, gamma, gamma};
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 4);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, curves));
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  cmsPipelineFree(pipeline);
  cmsFreeToneCurve(gamma);
  return Save(profile);
}

}  // namespace GenlibTest
