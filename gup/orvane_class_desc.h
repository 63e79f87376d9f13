// The descriptor of the plug-in's one class, OrvaneGUP. Its text answers point into the
// module's text buffer (LoadResourceText), so each call overwrites the previous answer.
#pragma once

#include "sdk/plugin.h"

constexpr Class_ID ORVANE_GUP_CLASS_ID{0x7AC70CFA, 0x793A11E1};

class OrvaneClassDesc : public ClassDesc {
 public:
  int IsPublic() override;
  // A new OrvaneGUP from the host's heap, or nullptr when the heap is exhausted.
  void* Create(bool loading) override;
  const wchar_t* ClassName() override;
  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
  const wchar_t* Category() override;
  int NumActionTables() override;
  // A new table whatever the index (BuildActionTable).
  ActionTable* GetActionTable(int index) override;
};
