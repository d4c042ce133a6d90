#pragma once

#include <QHostAddress>
#include <QList>

#include <optional>

struct TAdapter;

// What the routing table says about the way to an address. Nothing is sent.

// The router through which the table leads to the address; nothing when the address lies on a
// link of this computer, or when no route leads there.
std::optional<QHostAddress> RouteGateway(const QHostAddress& address);
// The adapter whose address the table sends from to the address, among adapters; one with only
// that address (and no name) when it is none of them, or an empty one when no route leads there.
TAdapter RouteAdapter(const QHostAddress& address, const QList<TAdapter>& adapters);
