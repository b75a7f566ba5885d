/*
 * Checks that LeBytes reads unsigned and sign-extended little-endian fields of one to eight bytes
 * from a span. Any field not wholly inside the span reads as zero and sets an OutOfBounds flag
 * that stays set. A span made by Sub checks against its own bound and keeps its own flag.
 */
#include <gtest/gtest.h>

#include "platform/le_bytes.h"

TEST(LeBytes, ReadsLittleEndianFieldsInsideTheSpan)
{
    const std::uint8_t raw[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0xFF};
    LeBytes b(raw);
    EXPECT_EQ(b.U8(0), 0x01u);
    EXPECT_EQ(b.U16(0), 0x0201u);
    EXPECT_EQ(b.U32(1), 0x05040302u);
    // Byte 7 is 0x88, so the top byte has its high bit set, yet U64 still gives the plain unsigned
    // value.
    EXPECT_EQ(b.U64(0), 0x8807060504030201ull);
    EXPECT_EQ(b.UN(0, 3), 0x030201u);
    EXPECT_EQ(b.SN(8, 1), -1);
    EXPECT_EQ(b.SN(6, 2), static_cast<std::int16_t>(0x8807));
    // The top byte 0x03 has its high bit clear, so the three-byte signed read is positive.
    EXPECT_EQ(b.SN(0, 3), 0x030201);
    EXPECT_EQ(b.SN(1, 8), static_cast<std::int64_t>(0xFF88070605040302ull));
    EXPECT_FALSE(b.OutOfBounds());
    EXPECT_TRUE(b.Has(0, 9));
    EXPECT_TRUE(b.Has(9, 0));
    EXPECT_FALSE(b.Has(8, 2));
    EXPECT_FALSE(b.Has(10, 0));
    EXPECT_FALSE(b.Has(1, SIZE_MAX));  // no wrap-around
}

TEST(LeBytes, FieldsOutsideReadAsZeroAndAreFlagged)
{
    const std::uint8_t raw[] = {0xAA, 0xBB, 0xCC, 0xDD};
    const struct {
        std::size_t offset, width;
    } outside[] = {{3, 2}, {4, 1}, {0, 8}, {SIZE_MAX, 4}, {SIZE_MAX - 1, 4}, {0, 0}, {0, 9}};
    for (const auto& c : outside) {
        LeBytes b(raw);
        EXPECT_EQ(b.UN(c.offset, c.width), 0u) << c.offset << "+" << c.width;
        EXPECT_TRUE(b.OutOfBounds()) << c.offset << "+" << c.width;
    }

    LeBytes b(raw);
    LeBytes sub = b.Sub(1, 2);
    EXPECT_EQ(sub.size(), 2u);
    EXPECT_EQ(sub.U16(0), 0xCCBBu);
    EXPECT_EQ(sub.U8(2), 0u);  // the sub-span's bound, not the parent's
    EXPECT_TRUE(sub.OutOfBounds());
    EXPECT_FALSE(b.OutOfBounds());
    // A Sub range past the end gives an empty span and flags the parent.
    EXPECT_EQ(b.Sub(3, 2).size(), 0u);
    EXPECT_TRUE(b.OutOfBounds());
}
