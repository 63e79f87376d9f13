#include "core/orvane_core.h"

#include <cstdio>
#include <cstring>

#include "core/core_resources.h"
#include "sdk/host.h"

int32_t BuildNumberFromTexts(const char* date, const char* time) {
  char month[16] = {};
  int day = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
  std::sscanf(date, "%15s %d %d", month, &day, &year);
  std::sscanf(time, "%d:%d:%d", &hours, &minutes, &seconds);
  const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* found = std::strstr(months, month);
  int monthIndex = found != nullptr && month[0] != '\0' ? static_cast<int>(found - months) / 3 : 0;
  int32_t n = ((monthIndex * 30 + day) * 24 + hours) * 60 + minutes;
  return n % 1000000;
}

void OrvaneCore::Initialize() {}

const char* OrvaneCore::GetVersion() { return CoreVersionText(); }

int32_t OrvaneCore::GetBuildNumber() { return BuildNumberFromTexts(__DATE__, __TIME__); }

void OrvaneCore::SetPanoramaProgress(int percent) {
  if (panoramaWindow != nullptr) {
    SendMessageW(GetDlgItem(panoramaWindow, IDC_PANORAMA_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  }
  if (Interface* host = GetCOREInterface()) host->RefreshUI();
}
