// The view the map panel's tests look through.
#pragma once

#include "launcher/qvpanel/MapView.h"

namespace launcher_test {

// 400 x 200 pixels, 20 degrees from top to bottom unless told: a tenth of a degree a pixel.
inline qartoview::MapView ViewAt(qartoview::GeoPoint centre, double span = 20) {
  qartoview::MapView view;
  view.Size({400, 200});
  view.Span(span);
  view.Centre(centre);
  return view;
}

}  // namespace launcher_test
