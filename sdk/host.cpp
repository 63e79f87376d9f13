#include "sdk/host.h"

namespace {
Interface* coreInterface = nullptr;
}

Interface* GetCOREInterface() { return coreInterface; }
void SetCOREInterface(Interface* host) { coreInterface = host; }

Interface::Interface() {
  // The root lives in nodes like every other node, so the interface owns it.
  nodes.push_back(std::make_unique<INode>());
  root = nodes.back().get();
  root->name = L"Scene Root";
  mainWindow.className = L"HostMainWindow";
  mainWindow.text = L"Host";
  mainWindow.visible = true;
  // Any distinct value serves as the icon handle: the stand-in draws nothing.
  static int mainIcon;
  mainWindow.smallIcon = &mainIcon;
}

void Interface::RegisterDlgWnd(HWND dialog) {
  // A second registration adds nothing, so one UnRegisterDlgWnd call removes the dialog.
  if (!IsDlgWndRegistered(dialog)) registeredDialogs.push_back(dialog);
}

int Interface::UnRegisterDlgWnd(HWND dialog) {
  for (auto it = registeredDialogs.begin(); it != registeredDialogs.end(); ++it) {
    if (*it == dialog) {
      registeredDialogs.erase(it);
      return 1;
    }
  }
  return 0;
}

bool Interface::IsDlgWndRegistered(HWND dialog) const {
  for (HWND registered : registeredDialogs) {
    if (registered == dialog) return true;
  }
  return false;
}

int CameraObject::EvalCameraState(TimeValue, Interval& valid, CameraState* state) const {
  state->fov = fov;
  state->targetDistance = targetDistance;
  // The stored camera values never change with time, so their validity spans all time.
  valid = FOREVER;
  return 1;
}


float INode::GetVisibility(TimeValue) const { return visibility; }
Matrix3 INode::GetObjTMAfterWSM(TimeValue) const { return transform; }
ObjectState INode::EvalWorldState(TimeValue, bool) const { return ObjectState{object}; }
