#pragma once
// DemoAssets: App Store Connect's image assets in the demo account, so that the screenshot steps
// run offline. A reserved asset (a screenshot or a product's App Review screenshot) gets one
// upload operation on the demo's own API host; the demo server keeps the bytes sent to it, and a
// commit whose size and MD5 checksum match them delivers the asset, which then carries an image
// asset pointing at those bytes. The seeded screenshots carry image assets too: gradients in their
// app's colours, drawn at the size asked for. Everything lives on the App Store Connect API host,
// the one host besides the store lookup that the demo hook hands to the demo server. Runs inside
// the demo server's lock; nothing here throws except std::bad_alloc.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/json_value.h"
#include "core/client/http.h"
#include "core/demo/demo_store.h"

namespace cvn::demo::DemoAssets {

// The asset types that go through the upload protocol.
bool isAssetType(std::string_view type);

// A new asset (its id already made): one PUT of the whole declared file to the demo's upload
// route, and the state "AWAITING_UPLOAD".
void reserve(DemoStore::Stored& asset);

// A commit (a PATCH whose attributes set "uploaded" to true) of `asset`, already merged: delivered
// ("COMPLETE", an image asset when the bytes are a PNG) when the bytes received match the declared
// "fileSize" and the "sourceFileChecksum"; otherwise "FAILED" with an error that says so.
void commit(DemoStore::Stored& asset, const DemoStore& store);

// The image asset of a seeded screenshot of `fileName` in a set of `displayType`.
api::JSONValue seededImageAsset(std::string_view fileName, std::string_view displayType);

// The two asset routes, when `segments` (the whole path) begin with theirs:
// PUT /demo-uploads/<asset id>/<offset> keeps the body as the asset's bytes from that offset;
// GET /demo-assets/<asset id or seeded file name>/<width>x<height>... answers the image.
// nullopt for every other path.
std::optional<client::HTTPResponse> route(std::string_view method, const std::vector<std::string>& segments,
                                          const std::optional<std::string>& body, DemoStore& store);

}  // namespace cvn::demo::DemoAssets
