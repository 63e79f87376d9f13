// Stand-in for the host's spinner control ("SpinnerControl") and its custom edit field
// ("CustEdit"): a number between limits, shown in the edit field it is linked to. A plug-in gets
// the control's interface with GetISpinner and gives it back with ReleaseISpinner.
#pragma once

#include "sdk/window.h"

constexpr int EDITTYPE_FLOAT = 1;
constexpr int EDITTYPE_UNIVERSE = 5;  // a float in the scene's display units; shown as a plain float here

class ISpinner {
 public:
  explicit ISpinner(HWND window) : control(window) {}
  // limitCurValue: clamp the current value into the new limits.
  void SetLimits(float minimum, float maximum, bool limitCurValue = true);
  void SetScale(float scale);
  // notify: tell the dialog (the stand-in sends nothing either way).
  void SetValue(float value, int notify);
  // The value; what the user typed into the linked edit field counts when it is a number,
  // clamped into the limits, as the host reads the field when it loses the focus.
  float GetFVal();
  void LinkToEdit(HWND edit, int editType);

  HWND control;
};

ISpinner* GetISpinner(HWND control);
// Frees the interface; the control's value and link go with it (dialogs release at WM_DESTROY).
void ReleaseISpinner(ISpinner* spinner);
