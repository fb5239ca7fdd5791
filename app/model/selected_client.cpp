#include "app/model/selected_client.h"

#include "app/model/app_model.h"
#include "core/api/asc_error.h"

namespace cvn::app {

SelectedClient selectedClient(AppModel& model) {
  std::optional<client::Account> account = model.selectedAccount();
  if (!account) throw api::ASCError::invalidCredentials("No App Store Connect account; add one in Settings");
  auto client = model.client(*account);
  return SelectedClient{std::move(*account), std::move(client)};
}

}  // namespace cvn::app
