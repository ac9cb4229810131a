#include "app/palettes/ui/PaletteBlurBehind.hpp"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace quillmarsh {

namespace {

// Whether the window manager lists the property among those it supports
// (_NET_SUPPORTED on the root window), as KWin does for its blur.
bool windowManagerSupports(xcb_connection_t* connection, xcb_atom_t property) {
    static constexpr char supportedName[] = "_NET_SUPPORTED";
    xcb_intern_atom_reply_t* supported = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof(supportedName) - 1, supportedName),
        nullptr);
    if (!supported) return false;
    const xcb_atom_t list = supported->atom;
    std::free(supported);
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
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window.testAttribute(Qt::WA_WState_Created)) return false;
    xcb_connection_t* connection = x11->connection();
    if (!connection) return false;
    static constexpr char name[] = "_KDE_NET_WM_BLUR_BEHIND_REGION";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
    if (!atom) return false;
    const xcb_atom_t property = atom->atom;
    std::free(atom);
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

}  // namespace quillmarsh
