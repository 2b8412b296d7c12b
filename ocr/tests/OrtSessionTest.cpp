/*
 * Runs a small model, affine.onnx, through the real ONNX Runtime to check sessions, tensors, error
 * reporting and the shared tensor memory. The fixture sets the library path, takes the shared
 * runtime and makes fresh options for each test. A test adjusts those options first, then opens a
 * session, wraps a float buffer as a tensor and asks for one output by name. Failures are expected
 * as values that carry the runtime's code and message.
 */
#include "ocr/ort/OrtSession.h"
#include "ocr/ort/OrtTensorMemory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(HOVRA_FIXTURES_DIR) / "ocr";

class OrtSessionTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so tests can use `runtime` and
  // `options` without checking them.
  void SetUp() override {
    ort::setLibraryPath(HOVRA_ORT_LIBRARY);
    auto shared = ort::Runtime::shared();
    ASSERT_TRUE(shared.has_value()) << shared.error().message;
    runtime = *shared;
    auto made = ort::SessionOptions::create(*runtime);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    options.emplace(std::move(*made));
  }

  // Options must be set before this call, since the session is created from them. ASSERT_TRUE
  // needs a function returning void, so a failure is recorded with EXPECT_TRUE and the process
  // then aborts, as there is no session to return.
  ort::Session openAffine() {
    auto session = ort::Session::open(*runtime, kFixtures / "affine.onnx", *options);
    EXPECT_TRUE(session.has_value()) << session.error().message;
    if (!session) std::abort();
    return std::move(*session);
  }

  const ort::Runtime* runtime = nullptr;
  std::optional<ort::SessionOptions> options;
};

TEST_F(OrtSessionTest, SharedRuntimeIsOneObjectOfTheFetchedVersion) {
  auto again = ort::Runtime::shared();
  ASSERT_TRUE(again.has_value());
  // Both sides are pointers, so this compares identity, not content.
  EXPECT_EQ(*again, runtime);
  // Tied to the library behind HOVRA_ORT_LIBRARY: moving to another release means changing this
  // string too.
  EXPECT_EQ(runtime->version(), "1.24.3");
  EXPECT_NE(runtime->environment(), nullptr);
}

TEST_F(OrtSessionTest, ReadsNamesOnceWhenOpening) {
  auto session = openAffine();
  EXPECT_THAT(session.inputNames(), ElementsAre("x"));
  EXPECT_THAT(session.outputNames(), ElementsAre("y", "shape"));
}

TEST_F(OrtSessionTest, RunsTheModelAndReadsShapeAndValues) {
  ASSERT_TRUE(options->setIntraOpThreads(2).has_value());
  ASSERT_TRUE(options->setGraphOptimization(ort::GraphOptimization::all).has_value());
  auto session = openAffine();

  std::vector<float> input = {1, 2, 3, -1, 0.5f, 4};
  const std::array<std::int64_t, 2> shape = {2, 3};
  auto tensor = ort::Value::floatTensor(*runtime, input, shape);
  ASSERT_TRUE(tensor.has_value()) << tensor.error().message;

  auto output = session.run("x", *tensor, "y");
  ASSERT_TRUE(output.has_value()) << output.error().message;
  ASSERT_TRUE(static_cast<bool>(*output));
  auto info = output->info();
  ASSERT_TRUE(info.has_value()) << info.error().message;
  EXPECT_EQ(*info, (ort::TensorInfo{ort::c::kElementFloat, {2, 2}, 4}));
  // First row 1, 2, 3: 1 + 3 + 0.5 = 4.5 and 2 * 2 + 3 - 1 = 6. Second row -1, 0.5, 4: -1 + 4 +
  // 0.5 = 3.5 and 2 * 0.5 + 4 - 1 = 4. These numbers are exact in binary, so comparing floats for
  // equality works.
  auto values = output->floats();
  ASSERT_TRUE(values.has_value()) << values.error().message;
  // x @ [[1, 0], [0, 2], [1, 1]] + [0.5, -1]
  EXPECT_THAT(*values, ElementsAre(4.5f, 6.0f, 3.5f, 4.0f));

  // The session is reused: a second run with another batch size.
  std::vector<float> one = {0, 0, 0};
  const std::array<std::int64_t, 2> oneShape = {1, 3};
  auto small = ort::Value::floatTensor(*runtime, one, oneShape);
  ASSERT_TRUE(small.has_value());
  auto second = session.run("x", *small, "y");
  ASSERT_TRUE(second.has_value()) << second.error().message;
  // A row of zeros leaves just the added offsets.
  EXPECT_THAT(*second->floats(), ElementsAre(0.5f, -1.0f));
}

TEST_F(OrtSessionTest, OutputOfAnotherElementTypeIsNotReadAsFloats) {
  auto session = openAffine();
  std::vector<float> input(6, 1.0f);
  const std::array<std::int64_t, 2> shape = {2, 3};
  auto tensor = ort::Value::floatTensor(*runtime, input, shape);
  ASSERT_TRUE(tensor.has_value());

  auto output = session.run("x", *tensor, "shape");
  ASSERT_TRUE(output.has_value()) << output.error().message;
  auto info = output->info();
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->holdsFloats());
  EXPECT_EQ(info->elementType, 7);  // 64-bit integers
  // This is the shape of the output tensor itself: one dimension with two entries.
  EXPECT_THAT(info->shape, ElementsAre(2));
  auto values = output->floats();
  ASSERT_FALSE(values.has_value());
  EXPECT_THAT(values.error().message, HasSubstr("not 32-bit floats"));
}

TEST_F(OrtSessionTest, MissingModelFileGivesTheRuntimesMessage) {
  const auto missing = kFixtures / "no-such-model.onnx";
  auto session = ort::Session::open(*runtime, missing, *options);
  ASSERT_FALSE(session.has_value());
  // The code tells a missing file apart from other failures to open, and the message has to name
  // the path that was tried.
  EXPECT_EQ(session.error().code, ort::c::kNoSuchFile);
  EXPECT_THAT(session.error().message, HasSubstr(missing.string()));
}

TEST_F(OrtSessionTest, RuntimeRefusalsCarryItsCodeAndMessage) {
  auto session = openAffine();
  std::vector<float> input(6, 1.0f);

  // A shape that does not match the buffer.
  const std::array<std::int64_t, 2> tooBig = {4, 3};
  // 4 * 3 asks for 12 floats where the buffer has 6, so the refusal comes when the tensor is made,
  // before any run.
  auto wrong = ort::Value::floatTensor(*runtime, input, tooBig);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(wrong.error().code, ort::c::kOk);
  EXPECT_FALSE(wrong.error().message.empty());

  // A run asking for an output the model does not have.
  const std::array<std::int64_t, 2> shape = {2, 3};
  auto tensor = ort::Value::floatTensor(*runtime, input, shape);
  ASSERT_TRUE(tensor.has_value());
  auto output = session.run("x", *tensor, "z");
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error().code, ort::c::kInvalidArgument);
  EXPECT_THAT(output.error().message, HasSubstr("z"));

  // An input of the wrong rank.
  const std::array<std::int64_t, 1> flat = {6};
  // Six elements fit the buffer, so making the tensor succeeds. Only the run can refuse it,
  // because the model wants rows of three.
  auto flatTensor = ort::Value::floatTensor(*runtime, input, flat);
  ASSERT_TRUE(flatTensor.has_value());
  auto refused = session.run("x", *flatTensor, "y");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ort::c::kInvalidArgument);
}

TEST_F(OrtSessionTest, SessionsOnTheEnvironmentsAllocatorTakeTensorsFromThePool) {
  // Registration belongs to the environment, which all sessions of the process share, so it has to
  // tolerate being asked for twice.
  ASSERT_TRUE(runtime->shareTensorMemory().has_value());
  // Registered once; asking again changes nothing and succeeds the same.
  auto again = runtime->shareTensorMemory();
  ASSERT_TRUE(again.has_value()) << again.error().message;
  // Without this entry the session would use an allocator of its own and the pool's counts below
  // would not move. It must be set before the session is opened.
  ASSERT_TRUE(options->addConfigEntry("session.use_env_allocators", "1").has_value());
  auto session = openAffine();

  ort::TensorMemory& pool = ort::TensorMemory::shared();
  // Emptying the pool first means that the bytes kept at the end come from this run. The baseline
  // is read after opening, so whatever the session itself holds is already counted in it.
  pool.returnKept();
  const std::size_t before = pool.bytesInUse();

  // 300,000 rows: the answer's 2.4 MB is a large block of the pool.
  constexpr std::int64_t kRows = 300'000;
  std::vector<float> input(static_cast<std::size_t>(kRows) * 3, 1.0f);
  const std::array<std::int64_t, 2> shape = {kRows, 3};
  auto tensor = ort::Value::floatTensor(*runtime, input, shape);
  ASSERT_TRUE(tensor.has_value()) << tensor.error().message;
  {
    // The inner scope destroys the output before the counts are read again; while it lives, its
    // block counts as in use.
    auto output = session.run("x", *tensor, "y");
    ASSERT_TRUE(output.has_value()) << output.error().message;
    auto values = output->floats();
    ASSERT_TRUE(values.has_value());
    ASSERT_EQ(values->size(), static_cast<std::size_t>(kRows) * 2);
    EXPECT_EQ((*values)[0], 2.5f);   // 1 + 0 + 1 + 0.5
    EXPECT_EQ((*values)[1], 2.0f);   // 0 + 2 + 1 - 1
    // A lower bound, because the pool hands out whole 2 MiB granules: 300,000 * 2 * 4 = 2,400,000
    // bytes take up 4 MiB.
    EXPECT_GE(pool.bytesInUse(), before + std::size_t{kRows} * 2 * sizeof(float));
  }
  // The answer released, its block waits in the pool until given back.
  EXPECT_EQ(pool.bytesInUse(), before);
  EXPECT_GT(pool.bytesKept(), 0u);
  EXPECT_GT(pool.returnKept(), 0u);
}

TEST_F(OrtSessionTest, AnAllocatorDescribedAsAnArenaIsRefusedWithTheRuntimesMessage) {
  // The runtime takes an allocator of the program only as plain device
  // memory; the refusal comes back with the library's code and message.
  ort::TensorMemory memory;
  // The allocator gets a pool of its own, leaving the shared one untouched. `memory` is declared
  // first so that it outlives the allocator built on it.
  ort::TensorMemoryAllocator arena(memory, runtime->cpuMemory());
  const ort::Api& api = runtime->api();
  // Calls the C API directly instead of shareTensorMemory(), so that the test can choose the
  // memory description the allocator carries.
  auto refused = ort::check(api, api.RegisterAllocator(runtime->environment(), arena.get()));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ort::c::kInvalidArgument);
  EXPECT_FALSE(refused.error().message.empty());
}

}  // namespace
