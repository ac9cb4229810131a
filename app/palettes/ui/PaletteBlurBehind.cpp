#include "app/palettes/ui/PaletteBlurBehind.hpp"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace quillmarsh {

namespace {

// The X server's connection when the program runs on X11, else none.
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The atom of `name`; XCB_ATOM_NONE when it cannot be had (or, with
// `onlyIfExists`, does not exist yet).
template <std::size_t N>
xcb_atom_t atomNamed(xcb_connection_t* connection, const char (&name)[N], bool onlyIfExists) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, onlyIfExists ? 1 : 0, N - 1, name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Whether the window manager lists the property among those it supports
// (_NET_SUPPORTED on the root window), as KWin does for its blur.
bool windowManagerSupports(xcb_connection_t* connection, xcb_atom_t property) {
    const xcb_atom_t list = atomNamed(connection, "_NET_SUPPORTED", true);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem || list == XCB_ATOM_NONE) return false;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, screens.data->root, list, XCB_ATOM_ATOM, 0, 4096), nullptr);
    if (!reply) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
    bool found = false;
    for (int i = 0; i < count && !found; ++i) found = atoms[i] == property;
    std::free(reply);
    return found;
}

}  // namespace

bool requestBlurBehind(QWidget& window, const std::vector<PaletteRect>& region) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window.testAttribute(Qt::WA_WState_Created)) return false;
    const xcb_atom_t property = atomNamed(connection, "_KDE_NET_WM_BLUR_BEHIND_REGION", false);
    if (property == XCB_ATOM_NONE) return false;
    // x, y, width, height of each rectangle in device pixels.
    const double ratio = window.devicePixelRatioF();
    std::vector<std::uint32_t> data;
    for (const PaletteRect& r : region)
        for (double v : {r.x, r.y, r.width, r.height})
            data.push_back(static_cast<std::uint32_t>(std::lround(v * ratio)));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), property, XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(data.size()), data.data());
    xcb_flush(connection);
    return windowManagerSupports(connection, property);
}

bool desktopComposites() {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return true;
    const xcb_atom_t selection = atomNamed(connection, "_NET_WM_CM_S0", false);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner) return false;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

}  // namespace quillmarsh
