// The ribbon's key tips as typed: single and two-letter tips, repeated tips
// told apart by a number, and keys that match nothing.
#include <gtest/gtest.h>

#include "ui/model/key_tips.h"
#include "ui/model/main_frame_model.h"

namespace {

// The commands of the Lost / Deleted Files view with their tips, in ribbon order.
std::vector<KeyTipState::Tip> DeletedFilesTips()
{
    // Four commands share Q and two share FD, so only R runs on one key; repeats are numbered in
    // this order, making Disks Q1, Undelete Q2, Details Q3 and Icons Q4.
    return {{ID_CMD_DISKS, L"Q"},   {ID_CMD_UNDELETE, L"Q"}, {ID_CMD_RESTORE_PATHS, L"R"}, {ID_CMD_DETAILS, L"Q"},
            {ID_CMD_ICONS, L"Q"},   {ID_CMD_FIND, L"FD"},    {ID_CMD_ABOUT, L"FD"}};
}

// Copies the labels of the tips now shown, in their order, so a test can compare the whole visible
// set at once.
std::vector<std::wstring> Labels(const KeyTipState& state)
{
    std::vector<std::wstring> labels;
    for (const KeyTipState::Tip& tip : state.Shown())
        labels.push_back(tip.label);
    return labels;
}

}  // namespace

TEST(KeyTips, TypedSequencesRunTheirCommand)
{
    using R = KeyTipState::Result;
    struct Case {
        const char* what;
        std::vector<KeyTipState::Tip> tips;
        std::wstring keys;
        // Zero also means the tips must still be active after the keys, since only a run ends
        // them.
        UINT runs;  // 0: nothing runs
    } cases[] = {
        {"a unique letter", DeletedFilesTips(), L"r", ID_CMD_RESTORE_PATHS},
        {"a repeated letter, then its number", DeletedFilesTips(), L"q3", ID_CMD_DETAILS},
        {"the first of the repeated", DeletedFilesTips(), L"Q1", ID_CMD_DISKS},
        {"a repeated two-letter tip", DeletedFilesTips(), L"fd2", ID_CMD_ABOUT},
        {"two letters, unique in the view", {{ID_CMD_SCAN, L"Q"}, {ID_CMD_REFRESH, L"Q"}, {ID_CMD_ABOUT, L"FD"}},
         L"FD", ID_CMD_ABOUT},
        {"keys that match nothing are passed over", DeletedFilesTips(), L"xF7D9 1", ID_CMD_FIND},
        {"half a tip runs nothing", DeletedFilesTips(), L"F", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyTipState state;
        state.Begin(c.tips);
        UINT ran = 0;
        // Traced for "xF7D9 1": x, 7, 9 and the blank match nothing and are passed over, F then D
        // narrows to the two FD tips, and 1 picks the first of them, Find.
        for (wchar_t key : c.keys) {
            UINT id = 0;
            // Only a Run result fills id; a second Run in one sequence would fail the check below.
            if (state.Type(key, id) == R::Run) {
                EXPECT_EQ(ran, 0u) << "one command per sequence";
                ran = id;
            }
        }
        EXPECT_EQ(ran, c.runs);
        EXPECT_EQ(state.IsActive(), c.runs == 0) << "running a command ends the tips";
    }
}

TEST(KeyTips, TipsShowAsListedUntilTypedThenNarrowAndNumberTheRepeats)
{
    KeyTipState state;
    EXPECT_TRUE(state.Shown().empty());
    state.Begin(DeletedFilesTips());
    EXPECT_EQ(Labels(state), (std::vector<std::wstring>{L"Q", L"Q", L"R", L"Q", L"Q", L"FD", L"FD"}));
    UINT id = 0;
    EXPECT_EQ(state.Type(L'z', id), KeyTipState::Result::Ignored);
    EXPECT_EQ(state.Typed(), L"");
    EXPECT_EQ(state.Type(L'q', id), KeyTipState::Result::Narrowed);
    EXPECT_EQ(Labels(state), (std::vector<std::wstring>{L"Q1", L"Q2", L"Q3", L"Q4"}));
    EXPECT_EQ(state.Shown()[3].id, ID_CMD_ICONS);
    EXPECT_EQ(state.Type(L'5', id), KeyTipState::Result::Ignored);
    state.End();
    EXPECT_FALSE(state.IsActive());
    EXPECT_TRUE(state.Shown().empty());

    // Ten repeats are numbered 01 to 10, so that 1 does not cut 10 short.
    std::vector<KeyTipState::Tip> many;
    // Two-digit numbers keep 1 from running the first repeat at once: after Q, typing 1 still
    // matches Q01 and Q10 and narrows, and 0 then runs the tenth, id 109.
    for (UINT i = 0; i < 10; ++i)
        many.push_back({100 + i, L"q"});
    // An empty label adds no tip, so eleven commands show ten.
    many.push_back({200, L""});  // a command without a tip shows none
    state.Begin(many);
    EXPECT_EQ(state.Shown().size(), 10u);
    EXPECT_EQ(state.Type(L'Q', id), KeyTipState::Result::Narrowed);
    EXPECT_EQ(state.Shown().front().label, L"Q01");
    EXPECT_EQ(state.Type(L'1', id), KeyTipState::Result::Narrowed);
    EXPECT_EQ(state.Type(L'0', id), KeyTipState::Result::Run);
    EXPECT_EQ(id, 109u);
}
