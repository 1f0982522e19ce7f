/*
 * Parses the contact curves embedded in the program and shares them as one table that is built on
 * first use.
 */
#include "client/ground/contact_curves.h"

#include "client/ground/embedded_documents.h"
#include "platform/os/fault_report.h"

namespace tervanix::client {

namespace {

// The error text goes into the panic, so a caller gets either a parsed curve or no return at all.
GroundContactCurve read_embedded_curve(std::string_view text)
{
    auto curve = ron_read_ground_contact_curve(text);
    if (!curve)
        os::panic("validated ground-contact curve: " + curve.error().to_string());
    return std::move(*curve);
}

} // namespace

ron::ReadResult<GroundContactCurve> ron_read_ground_contact_curve(std::string_view text,
    const ron::ReadSettings& options)
{
    return ron::read_text<GroundContactCurve>(text, options);
}

ContactCurveTable init_default_contact_curves()
{
    // Position in this list is the slot number, so the order must match the slot constants in the
    // header.
    return {
        read_embedded_curve(RIFLE_DEATH_BACK_CURVE_RON),
        read_embedded_curve(ALIEN_DEATH_FRONT_CURVE_RON),
        read_embedded_curve(ALIEN_DEATH_BACK_CURVE_RON),
    };
}

const ContactCurveTable& default_contact_curves()
{
    // A function-local static: built once, and a second thread asking during
    // the build waits for it.
    static const ContactCurveTable table = init_default_contact_curves();
    return table;
}

} // namespace tervanix::client
