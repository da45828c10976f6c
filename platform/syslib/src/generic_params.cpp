/*
 * Keeps a list of parameters in which Set holds one value per id, and hands a copy of it to
 * objects that accept parameters.
 */
#include <syslib/generic_params.h>

namespace QorSys {

double GenParam::AsDouble() const {
  struct Visitor {
    double operator()(int v) const { return v; }
    double operator()(unsigned int v) const { return v; }
    double operator()(float v) const { return v; }
    double operator()(double v) const { return v; }
    double operator()(bool v) const { return v ? 1.0 : 0.0; }
    double operator()(GenParam::Corner v) const { return v.value; }
    // A rectangle has no single number to give; the overload is needed because std::visit must
    // accept each alternative.
    double operator()(const tn_rectangle<int>&) const { return 0.0; }
  };
  return std::visit(Visitor{}, mValue);
}

void GenericParams::Set(const GenParam& parameter) {
  for (GenParam& p : mParams) {
    if (p.GetID() == parameter.GetID()) {
      p.SetValue(parameter.GetValue());
      return;
    }
  }
  mParams.push_back(parameter);
}

const GenParam* GenericParams::Find(uint32_t id) const {
  // The result points into mParams, not to a copy, so it must not outlive the list.
  for (const GenParam& p : mParams)
    if (p.GetID() == id) return &p;
  return nullptr;
}

Parametrized::~Parametrized() = default;

void Parametrized::AcceptParameters(const GenericParams& parameters) {
  mParams = parameters;
  // Passes the stored copy, so an override sees what this object keeps.
  AcceptParametersSelf(mParams);
}

void Parametrized::AcceptParametersSelf(const GenericParams&) {}

}  // namespace QorSys
