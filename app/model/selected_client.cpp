/*
 * Reads the selection once, so the returned client belongs to the returned account.
 */
#include "app/model/selected_client.h"

#include "app/model/accounts_model.h"
#include "core/api/asc_error.h"

namespace cvn::app {

SelectedClient selectedClient(AccountsModel& accounts) {
  std::optional<client::Account> account = accounts.selectedAccount();
  if (!account) throw api::ASCError::invalidCredentials("No App Store Connect account; add one in Settings");
  // Fetched before the return, because the move there gives up `account`.
  auto client = accounts.client(*account);
  return SelectedClient{std::move(*account), std::move(client)};
}

}  // namespace cvn::app
