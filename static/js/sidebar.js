// Set-up of the home page's lists, run by Alpine.js (x-init): the linked
// accounts with the host's choice selected, and the stored language.
window.setupAccountList = async (select) => {
  const accounts = (await window.app.GetLinkedAccounts()) || [];
  const selected = await window.app.GetSelectedAccount();
  for (const account of accounts) {
    const option = document.createElement('option');
    option.value = String(account.id);
    option.textContent = account.displayName;
    option.selected = selected != null && selected.id === account.id;
    select.appendChild(option);
  }
};
window.setupLanguageList = async (select) => {
  select.value = String(await window.app.GetLanguage());
};

