/*
 * Exercises saving and loading the navigator's layout through a SettingsStore under one key. The
 * stored values are ItemsExpandedCount as a DWORD, ItemsOrder as a counted DWORD array, and
 * ItemsProperties as, for each page, one byte for visibility followed by one byte for each pane's
 * expansion. The tests save from one control and load into freshly built ones, and they also write
 * broken or mistyped values by hand with Put. LoadState applies the row count, then the order,
 * then the properties, and returns false at the first value that is missing or malformed, leaving
 * the earlier steps applied.
 */
#include <gtest/gtest.h>

#include "fake_navigator.h"
#include "platform/settings_store.h"
#include "ui/model/nav_state.h"

namespace {

using Nav = CCustomPageNavigator;
using Bytes = std::vector<std::uint8_t>;

// The path that SaveState and LoadState use for the three names passed to them in these tests.
const std::wstring kKey = L"Software\\Maker\\Product\\ProfUIS\\Nav";

// Three pages "a", "b", "c"; "b" has a second pane with a caption.
void BuildState(FakeNavigator& nav, NotificationOwner& owner)
{
    BuildNavigator(nav, owner, {L"a", L"b", L"c"});
    // Only "b" has two panes, so its properties take three bytes and the other pages take two.
    nav.GetItem(1)->AddPane(nav.NewPane(), -1, L"more", 80, false);
}

std::vector<std::wstring> Order(const FakeNavigator& nav)
{
    std::vector<std::wstring> texts;
    for (int i = 0; i < nav.CountItems(); ++i)
        texts.push_back(nav.GetItem(i)->m_strText);
    return texts;
}

using Texts = std::vector<std::wstring>;

// Creates the key before every write, because each test starts from an empty store and writes
// values one at a time.
void Put(SettingsStore& store, const wchar_t* name, const SettingValue& value)
{
    store.CreateKey(kKey);
    store.SetValue(kKey, name, value);
}

}  // namespace

TEST(PageNavigatorState, SavedStateComesBackInAFreshControl)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildState(nav, owner);
    nav.SetExpandedItemCount(5);  // three rows show
    nav.MoveItem(2, 0, false, false);  // c a b: default positions 2 0 1
    nav.SetItemVisible(1, false, false, false);  // "a" hidden
    // Page 2 is now "b"; this collapses its second pane.
    nav.GetItem(2)->GetPane(1)->m_nFlags &= static_cast<BYTE>(~Nav::ITEM_PANE_INFO::kExpanded);

    SettingsStore store;
    ASSERT_TRUE(nav.SaveState(L"Maker", L"Product", L"Nav", store));
    // The count saved is 2 rather than the 5 asked for, matching the two pages still visible.
    EXPECT_EQ(store.GetValue(kKey, L"ItemsExpandedCount"), SettingValue::Dword(2));
    // A two-byte count of 3, then one four-byte value per position: the default position of the
    // page now there, c 2, a 0, b 1.
    EXPECT_EQ(store.GetValue(kKey, L"ItemsOrder"), SettingValue::Binary({3, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    // visible + pane per page: c (1, 1), a (0, 1), b (1, 1, 0)
    EXPECT_EQ(store.GetValue(kKey, L"ItemsProperties"), SettingValue::Binary({1, 1, 0, 1, 1, 1, 0}));

    FakeNavigator fresh;
    NotificationOwner owner2;
    BuildState(fresh, owner2);
    ASSERT_TRUE(fresh.LoadState(L"Maker", L"Product", L"Nav", false, store));
    EXPECT_EQ(Order(fresh), (Texts{L"c", L"a", L"b"}));
    EXPECT_EQ(fresh.GetExpandedItemCount(), 2);
    EXPECT_FALSE(fresh.GetItem(1)->IsVisible());
    EXPECT_TRUE(fresh.GetItem(1)->m_bVisibleByDefault) << "without bUpdateDefaults the defaults stay";
    // Without bUpdateDefaults, "c" keeps its default position 2 even though it now sits at index
    // 0.
    EXPECT_EQ(fresh.GetItem(0)->m_nDefaultPosition, 2);
    EXPECT_FALSE(fresh.GetItem(2)->GetPane(1)->IsExpanded());
    EXPECT_TRUE(fresh.GetItem(2)->GetPane(0)->IsExpanded());

    FakeNavigator defaults;
    NotificationOwner owner3;
    BuildState(defaults, owner3);
    // With bUpdateDefaults, the loaded order and visibility become the new defaults, so the
    // default positions read 0, 1, 2 in the loaded order.
    ASSERT_TRUE(defaults.LoadState(L"Maker", L"Product", L"Nav", true, store));
    EXPECT_EQ(Order(defaults), (Texts{L"c", L"a", L"b"}));
    EXPECT_FALSE(defaults.GetItem(1)->m_bVisibleByDefault);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(defaults.GetItem(i)->m_nDefaultPosition, i);
}

TEST(PageNavigatorState, BrokenOrderChangesNoPosition)
{
    // A valid order holds exactly one distinct in-range value per page behind its count. Each case
    // breaks one rule, including the 0xFFFF marker that announces a four-byte count being cut
    // short or followed by no data.
    struct Case {
        const char* what;
        Bytes order;
    } cases[] = {
        {"two values for three pages", {2, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"count beyond the data", {3, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
        {"a trailing byte", {3, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9}},
        {"a repeated value", {3, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}},
        {"a value out of range", {3, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}},
        {"a long count without data", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"a cut long count", {0xFF, 0xFF, 3, 0}},
        {"no count", {3}},
        {"nothing", {}},
    };
    // Each case starts from a fresh control and store. The row count is valid and the properties
    // would hide every page, so any change of order or visibility would show that the broken order
    // was read.
    for (const Case& c : cases) {
        FakeNavigator nav;
        NotificationOwner owner;
        BuildState(nav, owner);
        SettingsStore store;
        Put(store, L"ItemsExpandedCount", SettingValue::Dword(1));
        Put(store, L"ItemsOrder", SettingValue::Binary(c.order));
        Put(store, L"ItemsProperties", SettingValue::Binary({0, 0, 0, 0, 0, 0, 0}));
        EXPECT_FALSE(nav.LoadState(L"Maker", L"Product", L"Nav", true, store)) << c.what;
        EXPECT_EQ(Order(nav), (Texts{L"a", L"b", L"c"})) << c.what;
        EXPECT_EQ(nav.GetExpandedItemCount(), 1) << c.what << ": the row count is applied first";
        EXPECT_TRUE(nav.GetItem(0)->IsVisible()) << c.what << ": the properties are not read";
    }
}

TEST(PageNavigatorState, OrderNamesThePresentIndexOfEachPosition)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildState(nav, owner);
    SettingsStore store;
    Put(store, L"ItemsExpandedCount", SettingValue::Dword(0));
    Put(store, L"ItemsOrder", SettingValue::Binary(StoreDWordArray({2, 0, 1})));
    EXPECT_FALSE(nav.LoadState(L"Maker", L"Product", L"Nav", false, store)) << "no properties";
    // Position 0 takes the page at present index 2 ("c"), then index 0 ("a"), then index 1 ("b").
    EXPECT_EQ(Order(nav), (Texts{L"c", L"a", L"b"}));
}

TEST(PageNavigatorState, MissingOrMistypedValuesChangeNothingFurther)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildState(nav, owner);
    nav.SetExpandedItemCount(1);
    SettingsStore store;

    // An empty store fails at the first value but still leaves the key behind.
    EXPECT_FALSE(nav.LoadState(L"Maker", L"Product", L"Nav", false, store));
    EXPECT_TRUE(store.KeyExists(kKey)) << "a missing key is created empty";

    // A text value where a DWORD is expected is refused, and the row count set earlier stays at 1.
    Put(store, L"ItemsExpandedCount", SettingValue::Text(L"3"));
    EXPECT_FALSE(nav.LoadState(L"Maker", L"Product", L"Nav", false, store));
    EXPECT_EQ(nav.GetExpandedItemCount(), 1);

    // A stored count is never more than the pages.
    Put(store, L"ItemsExpandedCount", SettingValue::Dword(0xFFFFFFFF));
    Put(store, L"ItemsOrder", SettingValue::Text(L"not bytes"));
    EXPECT_FALSE(nav.LoadState(L"Maker", L"Product", L"Nav", false, store));
    // 0xFFFFFFFF is clamped to the three pages and applied, even though the order after it is
    // mistyped.
    EXPECT_EQ(nav.GetExpandedItemCount(), 3);

    // Properties that end early: the pages read so far changed.
    Put(store, L"ItemsOrder", SettingValue::Binary(StoreDWordArray({0, 1, 2})));
    // Three bytes cover a's visibility, a's pane and b's visibility, then the data stops before
    // b's pane, so b's pane keeps its expanded state.
    Put(store, L"ItemsProperties", SettingValue::Binary({0, 0, 0}));
    EXPECT_FALSE(nav.LoadState(L"Maker", L"Product", L"Nav", true, store));
    EXPECT_FALSE(nav.GetItem(0)->IsVisible());
    EXPECT_FALSE(nav.GetItem(0)->GetPane(0)->IsExpanded());
    EXPECT_FALSE(nav.GetItem(1)->IsVisible());
    EXPECT_TRUE(nav.GetItem(1)->GetPane(0)->IsExpanded());
    EXPECT_TRUE(nav.GetItem(2)->IsVisible());

    // Any non-zero byte counts as set.
    Put(store, L"ItemsProperties", SettingValue::Binary({7, 2, 9, 1, 1, 5, 1}));
    EXPECT_TRUE(nav.LoadState(L"Maker", L"Product", L"Nav", true, store));
    EXPECT_TRUE(nav.GetItem(0)->IsVisible());
    EXPECT_TRUE(nav.GetItem(0)->GetPane(0)->IsExpanded());
}

TEST(PageNavigatorState, ResetRestoresTheDefaultOrderAndVisibility)
{
    FakeNavigator nav;
    NotificationOwner owner;
    BuildState(nav, owner);
    // MoveItem takes the item from the first index and puts it at the second, so a b c becomes b c
    // a.
    EXPECT_TRUE(nav.MoveItem(0, 2, false, false));  // b c a
    EXPECT_TRUE(nav.MoveItem(0, 1, false, false));  // c b a
    // An index past the end, a move to the same place and a negative index are all refused.
    EXPECT_FALSE(nav.MoveItem(0, 3, false, false));
    EXPECT_FALSE(nav.MoveItem(1, 1, false, false));
    EXPECT_FALSE(nav.MoveItem(-1, 0, false, false));
    EXPECT_EQ(Order(nav), (Texts{L"c", L"b", L"a"}));
    nav.SetItemVisible(0, false, false, false);
    nav.SetItemVisible(1, false, true, false);  // b hidden by default too

    // "c" was hidden but not by default, so the reset shows it again; "b" stays hidden because its
    // default is hidden.
    nav.ResetItems(true);
    EXPECT_EQ(Order(nav), (Texts{L"a", L"b", L"c"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nav.GetItem(i)->m_nDefaultPosition, i);
    EXPECT_TRUE(nav.GetItem(2)->IsVisible());
    EXPECT_FALSE(nav.GetItem(1)->IsVisible());

    // Moving with bSetPosition changes the default position; equal positions keep their order.
    EXPECT_TRUE(nav.MoveItem(2, 0, true, false));  // c a b, positions 0 0 1
    // With false, ResetItems only reorders by default position here, and the ties keep their
    // present order.
    nav.ResetItems(false);
    EXPECT_EQ(Order(nav), (Texts{L"c", L"a", L"b"}));
}

TEST(PageNavigatorState, OrderArrayFormat)
{
    // 70000 entries is more than a two-byte count can hold.
    std::vector<DWORD> many(70000, 5);
    many.back() = 0xDEADBEEF;
    const Bytes bytes = StoreDWordArray(many);
    ASSERT_EQ(bytes.size(), 6u + 4 * 70000);
    // An 0xFFFF marker, then 70000 = 0x00011170 as a four-byte little-endian count, then four
    // bytes per value.
    EXPECT_EQ((Bytes{bytes.begin(), bytes.begin() + 6}), (Bytes{0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}));
    std::vector<DWORD> back;
    ASSERT_TRUE(LoadDWordArray(bytes, back));
    EXPECT_EQ(back, many);
    // An empty array is just a two-byte count of zero.
    EXPECT_EQ(StoreDWordArray({}), (Bytes{0, 0}));
    // A null middle name gives an empty path segment, hence the doubled backslash.
    EXPECT_EQ(NavStateKeyPath(L"A", nullptr, L"C"), L"Software\\A\\\\ProfUIS\\C");
}
