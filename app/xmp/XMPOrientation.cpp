/*
 * Converts between the eight EXIF values and flip-then-turn pairs, using one table for both
 * directions, and does the algebra on such pairs. The arithmetic rests on one rule: a turn made
 * before a flip equals the opposite turn made after it. Negative turn counts are fine as results,
 * because the constructor reduces them modulo 4.
 */
#include "app/xmp/XMPOrientation.hpp"

#include <array>

namespace quillmarsh {

namespace {

struct Row {
    int exif;
    bool mirrored;
    int turns;
};

// clang-format off
constexpr std::array<Row, 8> exifTable{{
    {1, false, 0}, {6, false, 1}, {3, false, 2}, {8, false, 3},
    {2, true, 0},  {7, true, 1},  {4, true, 2},  {5, true, 3},
}};
// clang-format on

// A transform applied after `first`.
AffineTransform concatenated(const AffineTransform& first, const AffineTransform& then) {
    return {first.a * then.a + first.b * then.c,
            first.a * then.b + first.b * then.d,
            first.c * then.a + first.d * then.c,
            first.c * then.b + first.d * then.d,
            first.tx * then.a + first.ty * then.c + then.tx,
            first.tx * then.b + first.ty * then.d + then.ty};
}

}  // namespace

XMPOrientation XMPOrientation::fromEXIF(int exifOrientation) {
    for (const Row& row : exifTable)
        if (row.exif == exifOrientation) return {row.mirrored, row.turns};
    return identity();
}

int XMPOrientation::exifOrientation() const {
    for (const Row& row : exifTable)
        if (row.mirrored == mirrored && row.turns == quarterTurnsCW) return row.exif;
    return 1;
}

std::pair<int, int> XMPOrientation::orientedSize(int width, int height) const {
    return swapsDimensions() ? std::pair{height, width} : std::pair{width, height};
}

XMPOrientation XMPOrientation::inverse() const {
    // A mirrored orientation applied twice cancels out, so it is its own inverse; a plain turn of
    // 1 gives -1, stored as 3.
    if (mirrored) return *this;
    return {false, -quarterTurnsCW};
}

// EXIF 5 is mirrored with 3 turns; rotated(1) gives 3 - 1 = 2, still mirrored, which is EXIF 4.
XMPOrientation XMPOrientation::rotated(int byQuarterTurnsCW) const {
    return {mirrored,
            mirrored ? quarterTurnsCW - byQuarterTurnsCW : quarterTurnsCW + byQuarterTurnsCW};
}

XMPOrientation XMPOrientation::relative(XMPOrientation from, XMPOrientation to) {
    return {from.mirrored != to.mirrored, from.mirrored ? from.quarterTurnsCW - to.quarterTurnsCW
                                                        : to.quarterTurnsCW - from.quarterTurnsCW};
}

AffineTransform XMPOrientation::transform(double width, double height) const {
    AffineTransform turn;
    switch (quarterTurnsCW) {
        case 1:
            // x becomes height - y and y becomes x: in a 100 x 50 image the corner (0, 0) lands on
            // (50, 0).
            turn = {0, 1, -1, 0, height, 0};
            break;
        case 2:
            turn = {-1, 0, 0, -1, width, height};
            break;
        case 3:
            turn = {0, -1, 1, 0, 0, width};
            break;
        default:
            break;
    }
    if (!mirrored) return turn;
    // The flip comes first and keeps the size, so `turn` can use the stored width and height.
    return concatenated({-1, 0, 0, 1, width, 0}, turn);
}

}  // namespace quillmarsh
