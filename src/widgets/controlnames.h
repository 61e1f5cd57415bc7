#pragma once

#include <QLatin1String>
#include <QObject>

#include <initializer_list>
#include <utility>

// Gives each control its component name as objectName(): NameControls({{Button1, "Button1"}, ...}).
inline void NameControls(std::initializer_list<std::pair<QObject*, const char*>> controls)
{
    for (const auto& [control, name] : controls)
        control->setObjectName(QLatin1String(name));
}
