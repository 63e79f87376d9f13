// The committed example room is its generator's output: editing one without the other shows here.
#include <gtest/gtest.h>

#include "tests/child_process.h"
#include "tests/test_folder.h"

namespace {

// Runs the generator into a fresh folder, then compares each listed file byte for byte with its
// committed copy under examples/.
TEST(RoomExample, CommittedFilesAreTheGeneratorsOutput) {
  TestFolder folder;
  ProgramRequest request;
  request.arguments = {ORVANE_BIN_DIR "/orvane-make-room", folder.File("room")};
  request.scratchFolder = folder.File("");
  ProgramRun run = RunProgram(request);
  // A nonzero exit stops the test here and shows the program's error output, before any file is
  // compared.
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* file : {"room.scene.json", "maps/oak_floor.jpg", "maps/fabric.png", "maps/frosted.png"}) {
    const std::string committed = ReadBytes(std::string(ORVANE_SOURCE_DIR "/examples/") + file);
    // An empty committed read is reported, so two empty reads cannot pass as a match.
    EXPECT_FALSE(committed.empty()) << file;
    EXPECT_TRUE(ReadBytes(folder.File("room/") + file) == committed)
        << file << " differs: run build/bin/orvane-make-room examples and commit the result";
  }
}

}  // namespace
