// The stand-in host's own strictness, and the lifecycle round trip through
// it against the effect as built.
#include <gmock/gmock.h>

#include <cstring>
#include <thread>

#include "sim/call_names.h"
#include "support/host_fixture.h"

namespace lumenrake::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class SimTest : public HostFixture {
 protected:
  // Runs `fn` inside a command, as the effect would make its calls.
  void during_a_command(std::function<void(lr_in_data&)> fn) {
    host().before_next_command(
        [fn = std::move(fn)](lr_in_data& in, lr_out_data&) { fn(in); });
    host().send(2);  // a selector the effect does not serve
  }
};

TEST_F(SimTest, LifecycleRoundTripsThroughTheHost) {
  ASSERT_EQ(host().register_effect(), LR_ERR_NONE);
  ASSERT_EQ(host().registrations().size(), 1u);
  EXPECT_EQ(host().registrations()[0].match_name, "VRQN LUMENRAKE");
  EXPECT_TRUE(host().registrations()[0].context_matched);

  ASSERT_EQ(host().global_setup(), LR_ERR_NONE);
  EXPECT_EQ(host().dictionary_name(), "VRQN_LUMENRAKE");
  EXPECT_EQ(host().dictionary_defaults().size(), 23u);
  EXPECT_EQ(host().live_handles(), 1);

  ASSERT_EQ(host().about(), LR_ERR_NONE);
  EXPECT_THAT(host().message(), StartsWith("Lumenrake, v1.6"));

  host().translate(0, "Lumenrake auf Deutsch, v%ld.%ld");
  ASSERT_EQ(host().about(), LR_ERR_NONE);
  EXPECT_EQ(host().message(), "Lumenrake auf Deutsch, v1.6");

  host().ledger().clear();
  ASSERT_EQ(host().global_setdown(), LR_ERR_NONE);
  EXPECT_THAT(host().ledger().names(),
              ElementsAre("dictionary_release", "dispose_handle"));
  EXPECT_FALSE(host().dictionary_registered());
  EXPECT_EQ(host().live_handles(), 0);
}

TEST_F(SimTest, FaultPlanFailsTheNthUse) {
  host().faults().fail(call::kNewHandle, 1, 0, FaultMode::NullOut);
  EXPECT_EQ(host().global_setup(), LR_ERR_OUT_OF_MEMORY);
  EXPECT_EQ(host().message(), "Lumenrake could not be initialized.");
  EXPECT_EQ(host().ledger().count("dictionary_release"), 1u);
  // The plan was for the first use only.
  EXPECT_EQ(host().global_setup(), LR_ERR_NONE);
}

// A test cannot pass without the fault it names: a fault whose turn never
// comes is reported by the check, also once the plan is cleared, and a key
// that names no host call is refused when it is planned.
TEST(FaultPlan, UnfiredFaultsAreReported) {
  Host host(shared_module());
  host.faults().fail(call::kNewHandle, 2, 0, FaultMode::NullOut);
  host.faults().fail_always(call::with(call::kAcquireSuite, LR_ITEM_SUITE), 9);
  ASSERT_EQ(host.global_setup(), LR_ERR_NONE);
  host.faults().clear();
  host.finish();
  EXPECT_THAT(
      host.check(),
      ElementsAre("planned fault new_handle (use 2) never fired",
                  "planned fault acquire_suite:HLIX Item Suite (use 1 on) "
                  "never fired"));
  EXPECT_THROW(host.faults().fail("update_params_ui", 1, 9),
               std::invalid_argument);
  host.faults().discard();
}

// fail_from fails every use from the n-th on, not the n-th alone; the uses
// before it, and other keys, go through. A fault of one use planned beside
// it takes its own turn.
TEST_F(SimTest, FaultFromTheNthUseFailsEveryLaterUse) {
  host().suites().add("Test Suite", 1, &host());
  const std::string key = call::with(call::kAcquireSuite, "Test Suite");
  host().faults().fail_from(key, 3, 41);
  host().faults().fail(key, 2, 42);
  std::vector<lr_err> codes;
  during_a_command([&](lr_in_data& in) {
    for (int use = 1; use <= 6; ++use) {
      const void* table = nullptr;
      codes.push_back(in.suites->acquire("Test Suite", 1, &table));
      if (codes.back() == LR_ERR_NONE) in.suites->release("Test Suite", 1);
    }
  });
  EXPECT_THAT(codes, ElementsAre(LR_ERR_NONE, 42, 41, 41, 41, 41));
  // A second command goes on counting: still failing.
  codes.clear();
  during_a_command([&](lr_in_data& in) {
    const void* table = nullptr;
    codes.push_back(in.suites->acquire("Test Suite", 1, &table));
  });
  EXPECT_THAT(codes, ElementsAre(41));
  host().faults().clear();
}

TEST_F(SimTest, GuardOverrunIsDetected) {
  PixelWorld& world = host().new_world(8, 4, 2, {.row_padding = 8});
  auto* row0 = static_cast<std::uint8_t*>(world.world()->data);
  row0[4 * sizeof(lr_pixel8)] = 1;  // into the row padding
  EXPECT_THAT(host().take_violations(),
              ElementsAre(HasSubstr("written into row padding")));

  PixelWorld& bottom_up = host().new_world(32, 3, 3, {.bottom_up = true});
  auto* top = static_cast<std::uint8_t*>(bottom_up.world()->data);
  top[3 * sizeof(lr_pixel32)] = 1;  // row 0 is the last row in memory
  EXPECT_THAT(host().take_violations(),
              ElementsAre(HasSubstr("written past its end")));
}

// Frame-sized worlds take the host's large-block path: they too start
// zeroed and have their guards checked.
TEST_F(SimTest, FrameSizedWorldStartsZeroedAndGuarded) {
  PixelWorld& world = host().new_world(32, 1280, 1024);
  ASSERT_GE(world.pixel_bytes() * 1280 * 1024, ZeroedBlock::kLargeBlock);
  EXPECT_EQ(world.at(0, 0), Components{});
  EXPECT_EQ(world.at(1279, 1023), Components{});
  auto* first = static_cast<std::uint8_t*>(world.world()->data);
  first[-1] = 1;
  EXPECT_THAT(host().take_violations(),
              ElementsAre(HasSubstr("written before its start")));
}

TEST_F(SimTest, LateWriteIntoGivenBackRowsIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "given-back rows are freed at once, for ASan to report";
#else
  RowBuffer& rows = host().new_rows(16, 4, 16, "chunk FLT4");
  std::uint8_t* kept = rows.row(2);
  host().retire_rows(rows);
  EXPECT_TRUE(host().take_violations().empty());
  kept[3] = 0;
  EXPECT_THAT(host().take_violations(),
              ElementsAre(HasSubstr("written after it was given back")));
#endif
}

// Rows a project lends are handed out where they lie, guarded by the room
// around them, and given back without being poisoned, since they are the
// project's.
TEST_F(SimTest, LentChunkRowsAreHandedOutInPlaceAndGuarded) {
  ChannelChunk chunk = ChannelChunk::floats(2, 3, 1, {1, 2, 3, 4, 5, 6});
  const std::size_t room = ChannelChunk::kLentRoom;
  auto lent = std::make_shared<std::vector<std::uint8_t>>(
      chunk.bytes.size() + 2 * room, std::uint8_t{0});
  std::memcpy(lent->data() + room, chunk.bytes.data(), chunk.bytes.size());
  chunk.bytes.clear();
  chunk.lent_bytes = lent;

  RowBuffer& rows = host().new_chunk_rows(chunk, "chunk FLT4");
  EXPECT_EQ(rows.first_row(), lent->data() + room);
  float last;
  std::memcpy(&last, rows.row(2) + sizeof(float), sizeof last);
  EXPECT_EQ(last, 6.0f);
  rows.row(2)[2 * sizeof(float)] = 1;  // one past the last row
  EXPECT_THAT(host().take_violations(),
              ElementsAre(HasSubstr("written past its end")));

  host().retire_rows(host().new_chunk_rows(chunk, "chunk FLT4"));
  float first;
  std::memcpy(&first, lent->data() + room, sizeof first);
  EXPECT_EQ(first, 1.0f);

  ChannelChunk short_room = chunk;  // no room after the rows
  short_room.lent_bytes =
      std::make_shared<std::vector<std::uint8_t>>(lent->size() - 1);
  host().new_chunk_rows(short_room, "chunk FLT4");
  EXPECT_THAT(host().take_violations(),
              ElementsAre(HasSubstr("do not hold its packed rows")));
}

TEST_F(SimTest, LeakedAndTwiceFreedHandlesAreReported) {
  during_a_command([](lr_in_data& in) { in.utils->new_handle(16); });
  EXPECT_THAT(host().take_violations(), ElementsAre(HasSubstr("leaked")));

  during_a_command([](lr_in_data& in) {
    lr_handle h = in.utils->new_handle(16);
    in.utils->dispose_handle(h);
    in.utils->dispose_handle(h);
  });
  EXPECT_THAT(host().take_violations(), ElementsAre(HasSubstr("freed twice")));
}

TEST_F(SimTest, DoubleCheckinAndUnreturnedParametersAreReported) {
  during_a_command([](lr_in_data& in) {
    lr_param_def def{};
    in.callbacks.checkout_param(in.effect_ref, 0, 0, 1, 24, &def);
    in.callbacks.checkin_param(in.effect_ref, &def);
    in.callbacks.checkin_param(in.effect_ref, &def);
  });
  EXPECT_THAT(host().take_violations(),
              ElementsAre(HasSubstr("not checked out")));

  during_a_command([](lr_in_data& in) {
    static lr_param_def def{};
    in.callbacks.checkout_param(in.effect_ref, 0, 0, 1, 24, &def);
  });
  EXPECT_THAT(host().take_violations(),
              ElementsAre(HasSubstr("not given back")));
}

TEST_F(SimTest, SuitesArePairedByNameAndVersion) {
  host().suites().add("Test Suite", 2, &host());
  during_a_command([](lr_in_data& in) {
    const void* table = &in;
    EXPECT_NE(in.suites->acquire("Test Suite", 1, &table), LR_ERR_NONE);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(in.suites->acquire("Test Suite", 2, &table), LR_ERR_NONE);
    EXPECT_NE(table, nullptr);
    in.suites->release("Test Suite", 1);
  });
  EXPECT_THAT(host().take_violations(),
              ElementsAre(HasSubstr("not held"), HasSubstr("not given back")));
  EXPECT_THAT(host().ledger().texts_of({"acquire_suite"}),
              ElementsAre("acquire_suite \"Test Suite\" 1",
                          "acquire_suite \"Test Suite\" 2"));
}

TEST_F(SimTest, TextsAreBoundedByTheDestinationTheHostKnows) {
  char name[LR_PARAM_NAME_SIZE] = "keep";
  during_a_command([&](lr_in_data& in) { in.utils->format(name, "%d", 42); });
  EXPECT_STREQ(name, "keep");
  during_a_command([&](lr_in_data& in) {
    in.utils->copy(name, "a name that is far longer than thirty-one bytes");
  });
  EXPECT_STREQ(name, "a name that is far longer than ");
  EXPECT_THAT(host().take_violations(),
              ElementsAre(HasSubstr("does not know"), HasSubstr("overran")));
}

// The host reads the whole string table: each string's entry is its key and
// three zero words, and the closing entry a null key with the end marks ~0,
// ~0, 0; a table closed by an entry of zeros is refused as the host would.
TEST_F(SimTest, StringTablesAreReadToTheirEndMarks) {
  constexpr std::uintptr_t kAll = ~std::uintptr_t{0};
  struct Case {
    const char* name;
    lr_string_entry table[3];
    const char* violation;  // null: none
  } cases[] = {
      {"closed with the end marks",
       {{"$$$/T/0000=a", {0, 0, 0}},
        {"$$$/T/0001=b", {0, 0, 0}},
        {nullptr, {kAll, kAll, 0}}},
       nullptr},
      {"closed by zeros",
       {{"$$$/T/0000=a", {0, 0, 0}},
        {"$$$/T/0001=b", {0, 0, 0}},
        {nullptr, {0, 0, 0}}},
       "closing entry 2 lacks the end marks"},
      {"closed with a last word set",
       {{"$$$/T/0000=a", {0, 0, 0}},
        {"$$$/T/0001=b", {0, 0, 0}},
        {nullptr, {kAll, kAll, 1}}},
       "closing entry 2 lacks the end marks"},
      {"a string entry with a word set",
       {{"$$$/T/0000=a", {0, 0, 0}},
        {"$$$/T/0001=b", {0, kAll, 0}},
        {nullptr, {kAll, kAll, 0}}},
       "dictionary entry 1 has non-zero words"},
  };
  for (const Case& c : cases) {
    during_a_command([&](lr_in_data& in) {
      lr_dictionary_desc desc{"TEST", 3, c.table, 0};
      void* slot = &desc;
      ASSERT_EQ(in.callbacks.dictionary_register(
                    &slot, LR_DICTIONARY_REGISTER_OPTIONS),
                LR_ERR_NONE);
      in.callbacks.dictionary_release(&slot);
    });
    if (c.violation == nullptr) {
      EXPECT_THAT(host().take_violations(), ElementsAre()) << c.name;
    } else {
      EXPECT_THAT(host().take_violations(), ElementsAre(HasSubstr(c.violation)))
          << c.name;
    }
  }
}

// Sessions on different threads find their own host through the thread's
// current host, also in the callbacks that take no effect reference.
TEST(SimSessions, ParallelSessionsKeepTheirOwnState) {
  auto session = [](std::string translation, std::string* about) {
    Host host(shared_module());
    host.translate(0, translation + " v%ld.%ld");
    for (int i = 0; i < 50; ++i) {
      host.global_setup();
      host.about();
      *about = host.message();
      host.global_setdown();
    }
    host.finish();
    EXPECT_TRUE(host.check().empty()) << joined(host.check());
  };
  std::string a, b;
  std::thread first(session, "first", &a);
  std::thread second(session, "second", &b);
  first.join();
  second.join();
  EXPECT_EQ(a, "first v1.6");
  EXPECT_EQ(b, "second v1.6");
}

}  // namespace
}  // namespace lumenrake::sim
