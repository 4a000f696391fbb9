#pragma once
// Points, sizes and rectangles, in points with y growing downward. Plain values, shared by the tab
// model's layouts and by the window's rules and views.

namespace kavro {

struct Point {
  double x = 0, y = 0;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  bool operator==(const Rect&) const = default;
};

}  // namespace kavro
