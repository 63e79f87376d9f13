/*
 * Tests that CollectSceneNodes walks a host scene from its root, putting exportable nodes in one
 * list and camera nodes in another. The first test builds a small tree and checks the order: each
 * node's children come before the node, and siblings keep the order they were added in. The second
 * test gives one node different objects at time 0 and at the current time, and checks which
 * entries the walk produces.
 */
#include "core/host/scene_traversal.h"

#include <gtest/gtest.h>

#include "host/scene/scene_builder.h"
#include "host_fixture.h"

namespace {

using Walked = std::vector<std::pair<std::wstring, int>>;

// Reduces each export node to a (name, renderMeshIndex) pair so a whole walk can be checked with
// one comparison; the expected values use -1 for a node that yields a single entry and 0, 1, 2 for
// one entry per render mesh.
Walked Names(const std::vector<ExportNode>& nodes) {
  Walked walked;
  for (const ExportNode& node : nodes) walked.emplace_back(node.node->GetName(), node.renderMeshIndex);
  return walked;
}

TEST(SceneTraversal, ChildrenComeBeforeTheirParentInHostOrder) {
  HostFixture f;
  Object* box = AddMeshObject(f.host, L"Box", MakeBoxMesh(1, 1, 1));
  Object* camera = AddObject(f.host, std::make_unique<CameraObject>(L"Cam", 1.0f, 10.0f));
  // Root: A (children B, C), D; each with a camera child named after it.
  INode* a = AddNode(f.host, nullptr, L"A", box);
  // The inner AddNode runs first, so B exists under A before its camera child is added under B.
  AddNode(f.host, AddNode(f.host, a, L"B", box), L"B cam", camera);
  AddNode(f.host, AddNode(f.host, a, L"C", box), L"C cam", camera);
  AddNode(f.host, a, L"A cam", camera);
  AddNode(f.host, AddNode(f.host, nullptr, L"D", box), L"D cam", camera);

  std::vector<ExportNode> nodes;
  std::vector<INode*> cameras;
  CollectSceneNodes(f.host.GetRootNode(), nodes, cameras);
  // A's children B and C come before A, and no camera node appears among the export nodes.
  EXPECT_EQ(Names(nodes), (Walked{{L"B", -1}, {L"C", -1}, {L"A", -1}, {L"D", -1}}));
  std::vector<std::wstring> cameraNames;
  for (INode* node : cameras) cameraNames.push_back(node->GetName());
  EXPECT_EQ(cameraNames, (std::vector<std::wstring>{L"B cam", L"C cam", L"A cam", L"D cam"}));
}

// The object a node is classified by is its evaluation at time 0; the number of render meshes
// is asked of its evaluation at the current time.
TEST(SceneTraversal, ClassifiesAtTimeZeroAndCountsRenderMeshesNow) {
  // Each kind indexes the objects array below; kNothing selects its trailing nullptr.
  enum Kind { kBox, kLight, kCamera, kScatter, kNothing };
  struct Case {
    const char* name;
    Kind atZero, now;
    Walked nodes;
    size_t cameras;
  };
  // The third case traces as follows: the node is a box at time 0, so it counts as geometry, and
  // it is the three-mesh scatter now, so it yields N/0, N/1 and N/2. The fourth case is the
  // reverse and yields a single N/-1.
  const Case cases[] = {
      {"geometry at 0, a light now", kBox, kLight, {{L"N", -1}}, 0},
      {"a light at 0, geometry now", kLight, kBox, {}, 0},
      {"geometry at 0, three render meshes now", kBox, kScatter, {{L"N", 0}, {L"N", 1}, {L"N", 2}}, 0},
      {"three render meshes at 0, one now", kScatter, kBox, {{L"N", -1}}, 0},
      {"geometry at 0, nothing now", kBox, kNothing, {{L"N", -1}}, 0},
      {"a camera at 0, geometry now", kCamera, kBox, {}, 1},
      {"nothing at 0, geometry now", kNothing, kBox, {}, 0},
  };
  for (const Case& c : cases) {
    HostFixture f;
    auto scatter = std::make_unique<MultiMeshObject>(L"Scatter");
    scatter->meshes.assign(3, MakeBoxMesh(1, 1, 1));
    Object* objects[] = {AddMeshObject(f.host, L"Box", MakeBoxMesh(1, 1, 1)),
                         AddObject(f.host, std::make_unique<Object>(LIGHT_CLASS_ID, L"Omni")),
                         AddObject(f.host, std::make_unique<CameraObject>(L"Cam", 1.0f, 10.0f)),
                         AddObject(f.host, std::move(scatter)), nullptr};
    INode* node = AddNode(f.host, nullptr, L"N", objects[c.atZero]);
    // The node evaluates to objects[atZero] unless the time is 5, and moving the current time to 5
    // makes the two evaluations differ.
    node->evaluatedFrom[5] = objects[c.now];
    f.host.currentTime = 5;

    std::vector<ExportNode> nodes;
    std::vector<INode*> cameras;
    CollectSceneNodes(f.host.GetRootNode(), nodes, cameras);
    EXPECT_EQ(Names(nodes), c.nodes) << c.name;
    EXPECT_EQ(cameras.size(), c.cameras) << c.name;
  }
}

}  // namespace
