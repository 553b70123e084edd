#pragma once

#include "platform/file_picker.h"

#include <QBuffer>
#include <QImage>

#include <functional>

namespace tarvio::test {

// Hands over the file a test prepared, as if the user had chosen it; none stands for Cancel.
class TestFilePicker : public FilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(QWidget *, QString title, QStringList filters) override
    {
        ++calls;
        lastTitle = title;
        lastFilters = filters;
        if (beforeAnswer)
            beforeAnswer();
        co_return std::optional<PickedFile>(next);
    }

    static PickedFile file(const QString &name, QByteArray bytes, const QString &contentType)
    {
        return PickedFile{name, std::move(bytes), contentType};
    }

    // The bytes of a picture in `format` ("PNG", "JPEG"), as a picked image file holds them.
    static QByteArray encoded(const QImage &image, const char *format = "PNG")
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }

    std::optional<PickedFile> next;
    std::function<void()> beforeAnswer;
    int calls = 0;
    QString lastTitle;
    QStringList lastFilters;
};

} // namespace tarvio::test
