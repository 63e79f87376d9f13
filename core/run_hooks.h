// What a long run (a scene export, a panorama's publication) tells its caller while it works:
// how far it is, and that the user interface may repaint between two steps. The run knows
// nothing of the dialog that shows it; either hook may be left empty.
#pragma once

#include <functional>

struct RunHooks {
  std::function<void(int percent)> progress;
  std::function<void()> betweenSteps;

  void Progress(int percent) const {
    if (progress) progress(percent);
  }
  void BetweenSteps() const {
    if (betweenSteps) betweenSteps();
  }
};

// libcurl's progress function during a PUT (data: the RunHooks): the share sent, in percent, to
// the progress hook. Nothing moves while the total is not known. Always 0: the transfer goes on.
int UploadProgressToHooks(void* hooks, double downloadTotal, double downloadNow, double uploadTotal, double uploadNow);
