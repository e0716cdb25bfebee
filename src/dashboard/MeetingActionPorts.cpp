/*
 * Supplies the localized wording of the delete question and asks the desktop's file manager, over
 * the session bus, to show an item.
 */
#include "dashboard/MeetingActionPorts.hpp"

#include <QUrl>

#include "core/common/SessionBus.hpp"
#include "core/localization/Localized.hpp"

namespace corvane {

std::string MeetingDeleteConfirmation::deleteMessage() {
    return localized("Delete this meeting?");
}

std::string MeetingDeleteConfirmation::deleteInformativeText() {
    return localized("This will permanently delete the meeting folder and remove it from Corvane history.");
}

std::string MeetingDeleteConfirmation::deleteButtonTitle() {
    return localized("Delete");
}

std::string MeetingDeleteConfirmation::cancelButtonTitle() {
    return localized("Cancel");
}

bool showItemsInFileManager(const std::filesystem::path& path) {
    // The URI is percent-encoded, so a space in the path travels as %20.
    const QByteArray uri =
        QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded).toUtf8();
    try {
        const SessionBus bus = SessionBus::connect();
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // "ass" is an array of strings followed by one string; the 1 is the array's length, so a
        // single URI is sent. A negative result means failure.
        const int result = sd_bus_call_method(bus.get(), "org.freedesktop.FileManager1",
                                              "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                              "ShowItems", &error, &reply, "ass", 1, uri.constData(), "");
        // Both are released on success and failure alike; each call accepts a value that was never
        // filled in.
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return result >= 0;
    } catch (const SessionBusError&) {
        return false;
    }
}

}  // namespace corvane
