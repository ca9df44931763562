#pragma once

// Places and sizes of the three panorama views for a client area of W x H below the menu bar, with
// the top strip T high. The station view takes the left two thirds, the survey views share the
// right third, survey view 1 above survey view 2. Sizes may come out zero or negative for tiny
// windows; such a view then has no visible area.
struct TViewLayout {
  int ScrollBox1Width;
  int ScrollBox1Height;
  int ScrollBox2Left;
  int ScrollBox2Width;
  int ScrollBox2Height;
  int ScrollBox3Top;
  int ScrollBox3Left;
  int ScrollBox3Width;
  int ScrollBox3Height;

  bool operator==(const TViewLayout&) const = default;
};

inline constexpr int kScrollBox1Left = 8;
inline constexpr int kScrollBox1Top = 144;
inline constexpr int kScrollBox2Top = 143;

// Integer division truncates toward zero, as the layout rule wants for negative sizes.
constexpr TViewLayout ComputeViewLayout(int W, int H, int T) {
  return TViewLayout{
      ((W - 16) / 3) * 2,    ((H - T - 8)),     ((W - 8) / 3) * 2 + 8, (W - 8) / 3,         (H - T - 16) / 2,
      ((H - T - 8) / 2) + T, ((W - 8) / 3) * 2 + 8, (W - 8) / 3, (H - T - 8) / 2,
  };
}
