// Plain geometry values of the system layer. Coordinates put the vertical
// component first everywhere: points are (v, h), rectangles top, left,
// bottom, right.
#pragma once

namespace QorSys {

template <class T>
struct TemplatePoint {
  T v{};
  T h{};
  friend bool operator==(const TemplatePoint&, const TemplatePoint&) = default;
};

template <class T>
struct tn_rectangle {
  T top{};
  T left{};
  T bottom{};
  T right{};

  T Height() const { return bottom - top; }
  T Width() const { return right - left; }
  bool IsEmpty() const { return !(top < bottom) || !(left < right); }
  bool Intersects(const tn_rectangle& o) const {
    return !(o.bottom < top || bottom < o.top || o.right < left || right < o.left);
  }
  friend bool operator==(const tn_rectangle&, const tn_rectangle&) = default;
};

}  // namespace QorSys
