#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <string>

namespace lt::cli::testing {

// The program's --json document.
inline QJsonObject JsonOf(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Its devices by the address they were named with.
inline std::map<std::string, QJsonObject> ByAddress(const QJsonObject& document) {
    std::map<std::string, QJsonObject> devices;
    for (const QJsonValue& value : document["devices"].toArray()) {
        devices[value.toObject()["address"].toString().toStdString()] = value.toObject();
    }
    return devices;
}

}  // namespace lt::cli::testing
