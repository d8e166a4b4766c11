// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "webarchive.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The pages and JSON documents of the web view. Every text from the archive
// or the request goes through htmlEscaped() on its way into a page.
namespace ostrev::web::pages
{

QString htmlEscaped(const QString &text);

// What the search form was filled with, as the request gave it.
struct SearchForm {
    QString number;
    int tipKey = 0;
    QString from; // yyyy-MM-dd as the date field sends it
    QString to;
};

// The search form alone, with an optional notice above it.
QByteArray searchPage(const QList<TipChoice> &tips, const SearchForm &form,
                      const QString &notice = {});
// The form and the seats found under it.
QByteArray resultsPage(const QList<TipChoice> &tips, const SearchForm &form,
                       const SearchResult &found);
QByteArray runPage(const RunDetail &run);
QByteArray errorPage(int status, const QString &message);

QJsonObject searchJson(const SearchResult &found);
QJsonObject runJson(const RunDetail &run);

QByteArray styleSheet();

} // namespace ostrev::web::pages
