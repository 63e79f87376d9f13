/*
 * Keeps each spinner's limits, scale, value and linked edit in a map keyed by control handle, so
 * every ISpinner made for one control shares a single state until ReleaseISpinner erases it.
 * Setting a value clamps it to the limits and writes it into the linked edit. Reading the value
 * first adopts a valid number typed into that edit.
 */
#include "sdk/spinner.h"

#include <algorithm>
#include <cwchar>
#include <map>

namespace {

struct SpinnerState {
  // A control that was never configured runs from 0 to 100 and starts at 0.
  float minimum = 0, maximum = 100, scale = 0.1f, value = 0;
  HWND edit = nullptr;
};

// The control's state, by control, until its interface is released.
std::map<HWND, SpinnerState>& States() {
  static std::map<HWND, SpinnerState> states;
  return states;
}

void ShowValue(const SpinnerState& state) {
  // The edit may already be gone along with its dialog.
  if (state.edit == nullptr || !IsWindow(state.edit)) return;
  wchar_t text[64];
  std::swprintf(text, 64, L"%g", static_cast<double>(state.value));
  SetWindowTextW(state.edit, text);
}

}  // namespace

void ISpinner::SetLimits(float minimum, float maximum, bool limitCurValue) {
  // operator[] creates the default state on first use.
  SpinnerState& state = States()[control];
  state.minimum = minimum;
  state.maximum = maximum;
  // Without limitCurValue, the value may stay outside the new range.
  if (limitCurValue) state.value = std::clamp(state.value, minimum, maximum);
}

void ISpinner::SetScale(float scale) { States()[control].scale = scale; }

// The second argument is ignored.
void ISpinner::SetValue(float value, int) {
  SpinnerState& state = States()[control];
  state.value = std::clamp(value, state.minimum, state.maximum);
  ShowValue(state);
}

float ISpinner::GetFVal() {
  SpinnerState& state = States()[control];
  if (state.edit != nullptr && IsWindow(state.edit)) {
    const std::wstring& text = state.edit->text;
    wchar_t* end = nullptr;
    const double typed = std::wcstod(text.c_str(), &end);
    // The whole text must parse, and typed == typed rejects NaN. "12.5x" keeps the old value,
    // while "250" with a maximum of 100 gives 100.
    if (!text.empty() && end != nullptr && *end == L'\0' && typed == typed) {
      state.value = std::clamp(static_cast<float>(typed), state.minimum, state.maximum);
    }
    // Rewrites the edit even when the text was rejected, so it shows the value actually held.
    ShowValue(state);
  }
  return state.value;
}

void ISpinner::LinkToEdit(HWND edit, int) {
  SpinnerState& state = States()[control];
  state.edit = edit;
  ShowValue(state);
}

// No state is created here; it appears on first use.
ISpinner* GetISpinner(HWND control) { return control != nullptr ? new ISpinner(control) : nullptr; }

void ReleaseISpinner(ISpinner* spinner) {
  if (spinner == nullptr) return;
  // Dialogs release the interface as their window goes, and the control goes with it.
  States().erase(spinner->control);
  delete spinner;
}
