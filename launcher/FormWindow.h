// What the placement routines need of a window: its name, its position and size in
// twips, its state and frame style, and a way to move it. The window class of the
// program implements it; any call may fail by raising.
#pragma once

#include <string>

namespace qartodeck {

enum class WindowState { Normal = 0, Minimized = 1, Maximized = 2 };

enum class BorderStyle { Fixed, Sizable };

struct FormWindow {
  virtual ~FormWindow() = default;

  virtual std::string Name() const = 0;

  virtual float Left() const = 0;
  virtual float Top() const = 0;
  virtual float Width() const = 0;
  virtual float Height() const = 0;

  virtual qartodeck::WindowState WindowState() const = 0;
  virtual void WindowState(qartodeck::WindowState value) = 0;

  // Sizable is the ordinary resizable frame; Fixed stands for every other style.
  virtual qartodeck::BorderStyle BorderStyle() const = 0;

  virtual void Move(float left, float top) = 0;
  virtual void Move(float left, float top, float width, float height) = 0;
};

}  // namespace qartodeck
