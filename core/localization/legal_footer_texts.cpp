// The built-in translations of the subscription legal footer: 33 languages, each paragraph the
// English one translated sentence by sentence, with both 24-hour figures in ASCII digits.

#include <array>
#include <string_view>

#include "core/localization/legal_footer.h"

namespace cvn::localization::LegalFooter {

namespace {

// One row of the table, held as views of string literals. The literals live as long as the
// program, so the views stay valid and the whole array can be a compile-time constant; owning
// strings are made later, in builtIn(). Rows are filled by position and the four members have the
// same type, so the compiler accepts a row whose texts are swapped. The order to keep is locale,
// paragraph, terms label, privacy label, and the last three match the order of Parts.
struct Entry {
  // Becomes the map key unchanged, so it has to be spelled as api::Locales::canonical gives it:
  // "de-DE" with its region, "ja" without one. A row spelled "de-de" would be stored under that
  // key, and builtIn().at("de-DE") would throw std::out_of_range. English has no row because
  // LegalFooterSource serves it without the table. Spanish and French have two rows each, one for
  // each region, since the wording differs.
  std::string_view locale;
  // A single paragraph without line breaks; footerText() puts the blank line after it. The figure
  // has to appear exactly twice as the ASCII characters "24" with no other digit beside it,
  // because the tests count it that way and the audit recognises subscription terms by it. A
  // letter right after it does no harm, as in the Japanese "24時間前" or the Korean "24시간", but
  // digits of another script or a number written as a word would not be found. A longer paragraph
  // also leaves less of the 4000 scalars for the description itself.
  std::string_view terms;
  // Written without a colon, because footerText() adds ": " and the link to the standard licence
  // agreement: "Nutzungsbedingungen" starts the line "Nutzungsbedingungen: " in a German footer. A
  // colon in the table would therefore appear twice. The link is the same for all languages and so
  // is not part of the row.
  std::string_view labelTerms;
  // Treated like the terms label, but for the last line of the footer, in front of the app's own
  // privacy address. That address differs from app to app and reaches footerText() as an argument.
  // If the two labels traded places in a row, the licence link would stand behind the privacy
  // label.
  std::string_view labelPrivacy;
};

// clang-format off
constexpr std::array<Entry, 33> kBuiltIn{{
    // Arabic
    {"ar-SA",
     "سيتم خصم المبلغ من حساب Apple ID الخاص بك عند تأكيد الشراء. يتجدد الاشتراك تلقائيًا ما لم يتم إيقاف التجديد التلقائي قبل 24 ساعة على الأقل من نهاية الفترة الحالية. سيتم خصم رسوم التجديد من حسابك خلال 24 ساعة قبل نهاية الفترة الحالية. يمكنك إدارة اشتراكاتك وإلغاؤها من إعدادات الحساب في App Store بعد الشراء. يسقط أي جزء غير مستخدم من الفترة التجريبية المجانية عند شراء اشتراك.",
     "شروط الاستخدام", "سياسة الخصوصية"},
    // Catalan
    {"ca",
     "El pagament es carregarà al teu Apple ID en confirmar la compra. La subscripció es renova automàticament tret que la renovació automàtica es desactivi com a mínim 24 hores abans que acabi el període actual. El compte es carregarà per la renovació dins de les 24 hores anteriors al final del període actual. Pots gestionar i cancel·lar les subscripcions a la configuració del compte de l'App Store després de la compra. Qualsevol part no utilitzada d'un període de prova gratuït es perd en comprar una subscripció.",
     "Termes d'ús", "Política de privadesa"},
    // Czech
    {"cs",
     "Platba bude při potvrzení nákupu stržena z vašeho Apple ID. Předplatné se automaticky obnovuje, pokud automatické obnovení nevypnete alespoň 24 hodin před koncem aktuálního období. Poplatek za obnovení bude z vašeho účtu stržen během 24 hodin před koncem aktuálního období. Po nákupu můžete svá předplatná spravovat a zrušit v nastavení účtu v App Storu. Nevyužitá část bezplatné zkušební verze propadá při zakoupení předplatného.",
     "Podmínky použití", "Zásady ochrany osobních údajů"},
    // Danish
    {"da",
     "Betalingen trækkes fra dit Apple-id ved bekræftelse af købet. Abonnementet fornyes automatisk, medmindre automatisk fornyelse slås fra mindst 24 timer før udløbet af den aktuelle periode. Din konto vil blive opkrævet for fornyelsen inden for 24 timer før udløbet af den aktuelle periode. Du kan administrere og opsige dine abonnementer i dine kontoindstillinger i App Store efter købet. En eventuel ubrugt del af en gratis prøveperiode bortfalder, når du køber et abonnement.",
     "Brugsbetingelser", "Privatlivspolitik"},
    // German
    {"de-DE",
     "Die Zahlung wird bei Bestätigung des Kaufs von Ihrer Apple-ID abgebucht. Das Abonnement verlängert sich automatisch, es sei denn, die automatische Verlängerung wird mindestens 24 Stunden vor Ende des aktuellen Zeitraums deaktiviert. Ihr Konto wird innerhalb von 24 Stunden vor Ende des aktuellen Zeitraums für die Verlängerung belastet. Sie können Ihre Abonnements nach dem Kauf in den Kontoeinstellungen im App Store verwalten und kündigen. Ein ungenutzter Teil einer kostenlosen Testversion verfällt beim Kauf eines Abonnements.",
     "Nutzungsbedingungen", "Datenschutzrichtlinie"},
    // Greek
    {"el",
     "Η πληρωμή θα χρεωθεί στο Apple ID σας κατά την επιβεβαίωση της αγοράς. Η συνδρομή ανανεώνεται αυτόματα, εκτός αν η αυτόματη ανανέωση απενεργοποιηθεί τουλάχιστον 24 ώρες πριν από το τέλος της τρέχουσας περιόδου. Ο λογαριασμός σας θα χρεωθεί για την ανανέωση εντός 24 ωρών πριν από το τέλος της τρέχουσας περιόδου. Μπορείτε να διαχειριστείτε και να ακυρώσετε τις συνδρομές σας στις Ρυθμίσεις λογαριασμού στο App Store μετά την αγορά. Κάθε αχρησιμοποίητο τμήμα μιας δωρεάν δοκιμαστικής περιόδου χάνεται κατά την αγορά συνδρομής.",
     "Όροι Χρήσης", "Πολιτική Απορρήτου"},
    // Spanish (Spain)
    {"es-ES",
     "El pago se cargará a tu ID de Apple al confirmar la compra. La suscripción se renueva automáticamente a menos que la renovación automática se desactive al menos 24 horas antes del final del periodo actual. Se cobrará la renovación en tu cuenta dentro de las 24 horas previas al final del periodo actual. Puedes gestionar y cancelar tus suscripciones en los ajustes de tu cuenta del App Store después de la compra. Cualquier parte no utilizada de una prueba gratuita se perderá al comprar una suscripción.",
     "Términos de Uso", "Política de Privacidad"},
    // Spanish (Mexico)
    {"es-MX",
     "El pago se cargará a tu Apple ID al confirmar la compra. La suscripción se renueva automáticamente, a menos que la renovación automática se desactive al menos 24 horas antes de que termine el periodo actual. Se cobrará la renovación a tu cuenta dentro de las 24 horas previas al término del periodo actual. Puedes administrar y cancelar tus suscripciones en la configuración de tu cuenta en el App Store después de la compra. Cualquier parte no utilizada de una prueba gratuita se perderá al comprar una suscripción.",
     "Términos de Uso", "Política de Privacidad"},
    // Finnish
    {"fi",
     "Maksu veloitetaan Apple ID:ltäsi, kun osto vahvistetaan. Tilaus uusiutuu automaattisesti, ellei automaattista uusimista poisteta käytöstä vähintään 24 tuntia ennen kuluvan jakson päättymistä. Tililtäsi veloitetaan uusiminen 24 tunnin sisällä ennen kuluvan jakson päättymistä. Voit hallita ja peruuttaa tilauksiasi App Storen tiliasetuksissa oston jälkeen. Ilmaisen kokeilujakson käyttämätön osa menetetään, kun ostat tilauksen.",
     "Käyttöehdot", "Tietosuojakäytäntö"},
    // Canadian French
    {"fr-CA",
     "Le paiement sera porté à votre identifiant Apple lors de la confirmation de l'achat. L'abonnement se renouvelle automatiquement, sauf si le renouvellement automatique est désactivé au moins 24 heures avant la fin de la période en cours. Votre compte sera débité pour le renouvellement dans les 24 heures précédant la fin de la période en cours. Vous pouvez gérer et annuler vos abonnements dans les réglages de votre compte sur l'App Store après l'achat. Toute partie inutilisée d'une période d'essai gratuite est perdue lors de l'achat d'un abonnement.",
     "Conditions d'utilisation", "Politique de confidentialité"},
    // French
    {"fr-FR",
     "Le paiement sera débité de votre identifiant Apple à la confirmation de l'achat. L'abonnement est renouvelé automatiquement, sauf si le renouvellement automatique est désactivé au moins 24 heures avant la fin de la période en cours. Votre compte sera débité du renouvellement dans les 24 heures précédant la fin de la période en cours. Vous pouvez gérer et résilier vos abonnements dans les réglages de votre compte sur l'App Store après l'achat. Toute partie non utilisée d'une période d'essai gratuite est perdue lors de l'achat d'un abonnement.",
     "Conditions d'utilisation", "Politique de confidentialité"},
    // Hebrew
    {"he",
     "התשלום יחויב בחשבון ה-Apple ID שלך עם אישור הרכישה. המינוי מתחדש אוטומטית, אלא אם החידוש האוטומטי כובה לפחות 24 שעות לפני סוף התקופה הנוכחית. החשבון שלך יחויב עבור החידוש בתוך 24 השעות שלפני סוף התקופה הנוכחית. ניתן לנהל ולבטל את המינויים שלך בהגדרות החשבון ב-App Store לאחר הרכישה. כל חלק שלא נוצל מתקופת ניסיון בחינם יפקע עם רכישת מינוי.",
     "תנאי שימוש", "מדיניות פרטיות"},
    // Hindi
    {"hi",
     "खरीदारी की पुष्टि होने पर भुगतान आपकी Apple ID से लिया जाएगा। सदस्यता अपने आप नवीनीकृत होती है, जब तक कि वर्तमान अवधि समाप्त होने से कम से कम 24 घंटे पहले ऑटो-रिन्यू बंद न किया जाए। वर्तमान अवधि समाप्त होने से पहले के 24 घंटों के भीतर नवीनीकरण के लिए आपके खाते से शुल्क लिया जाएगा। खरीदारी के बाद आप App Store पर अपनी खाता सेटिंग्स में अपनी सदस्यताएँ प्रबंधित और रद्द कर सकते हैं। सदस्यता खरीदने पर निःशुल्क परीक्षण का कोई भी अप्रयुक्त भाग समाप्त हो जाता है।",
     "उपयोग की शर्तें", "गोपनीयता नीति"},
    // Croatian
    {"hr",
     "Plaćanje će se naplatiti s vašeg Apple ID-a pri potvrdi kupnje. Pretplata se automatski obnavlja osim ako se automatsko obnavljanje ne isključi najmanje 24 sata prije kraja trenutačnog razdoblja. Obnova će se naplatiti s vašeg računa unutar 24 sata prije kraja trenutačnog razdoblja. Pretplatama možete upravljati i otkazati ih u postavkama računa u App Storeu nakon kupnje. Svaki neiskorišteni dio besplatnog probnog razdoblja gubi se pri kupnji pretplate.",
     "Uvjeti korištenja", "Politika privatnosti"},
    // Hungarian
    {"hu",
     "A fizetés a vásárlás megerősítésekor kerül terhelésre az Apple ID-dra. Az előfizetés automatikusan megújul, hacsak az automatikus megújítást legalább 24 órával az aktuális időszak vége előtt ki nem kapcsolod. A megújítás díját az aktuális időszak vége előtti 24 órán belül terheljük a fiókodra. Az előfizetéseidet a vásárlás után az App Store fiókbeállításaiban kezelheted és mondhatod le. Az ingyenes próbaidőszak fel nem használt része előfizetés vásárlásakor elvész.",
     "Felhasználási feltételek", "Adatvédelmi irányelvek"},
    // Indonesian
    {"id",
     "Pembayaran akan ditagihkan ke Apple ID Anda saat pembelian dikonfirmasi. Langganan diperpanjang secara otomatis kecuali perpanjangan otomatis dinonaktifkan setidaknya 24 jam sebelum akhir periode saat ini. Akun Anda akan ditagih untuk perpanjangan dalam waktu 24 jam sebelum akhir periode saat ini. Anda dapat mengelola dan membatalkan langganan di Pengaturan Akun di App Store setelah pembelian. Bagian uji coba gratis yang tidak terpakai akan hangus saat membeli langganan.",
     "Syarat Penggunaan", "Kebijakan Privasi"},
    // Italian
    {"it",
     "Il pagamento verrà addebitato sul tuo ID Apple alla conferma dell'acquisto. L'abbonamento si rinnova automaticamente a meno che il rinnovo automatico non venga disattivato almeno 24 ore prima della fine del periodo in corso. Il rinnovo verrà addebitato sul tuo account entro le 24 ore precedenti la fine del periodo in corso. Puoi gestire e annullare i tuoi abbonamenti nelle impostazioni dell'account sull'App Store dopo l'acquisto. Qualsiasi parte inutilizzata di una prova gratuita andrà persa al momento dell'acquisto di un abbonamento.",
     "Termini di utilizzo", "Informativa sulla privacy"},
    // Japanese
    {"ja",
     "購入確認時に、支払いはあなたのApple IDに請求されます。サブスクリプションは、自動更新が現在の期間の終了の少なくとも24時間前にオフにされない限り、自動的に更新されます。あなたのアカウントは、現在の期間の終了の24時間前に更新のために請求されます。購入後、App Storeのアカウント設定でサブスクリプションを管理およびキャンセルできます。無料トライアルの未使用部分は、サブスクリプションを購入すると失効します。",
     "利用規約", "プライバシーポリシー"},
    // Korean
    {"ko",
     "결제는 구매 확인 시 Apple ID로 청구됩니다. 현재 기간이 끝나기 최소 24시간 전에 자동 갱신을 끄지 않으면 구독이 자동으로 갱신됩니다. 현재 기간이 끝나기 전 24시간 이내에 갱신 요금이 계정으로 청구됩니다. 구매 후 App Store의 계정 설정에서 구독을 관리하고 취소할 수 있습니다. 무료 체험 기간 중 사용하지 않은 부분은 구독을 구매하면 소멸됩니다.",
     "이용 약관", "개인정보 처리방침"},
    // Malay
    {"ms",
     "Bayaran akan dicaj ke Apple ID anda semasa pengesahan pembelian. Langganan diperbaharui secara automatik melainkan pembaharuan automatik dimatikan sekurang-kurangnya 24 jam sebelum tamat tempoh semasa. Akaun anda akan dicaj untuk pembaharuan dalam tempoh 24 jam sebelum tamat tempoh semasa. Anda boleh mengurus dan membatalkan langganan anda dalam Tetapan Akaun di App Store selepas pembelian. Sebarang bahagian percubaan percuma yang tidak digunakan akan terlucut apabila membeli langganan.",
     "Terma Penggunaan", "Dasar Privasi"},
    // Dutch
    {"nl-NL",
     "De betaling wordt bij de bevestiging van de aankoop in rekening gebracht via je Apple ID. Het abonnement wordt automatisch verlengd, tenzij automatisch verlengen ten minste 24 uur voor het einde van de huidige periode wordt uitgeschakeld. De verlenging wordt binnen 24 uur voor het einde van de huidige periode in rekening gebracht op je account. Je kunt je abonnementen na aankoop beheren en opzeggen in je accountinstellingen in de App Store. Een ongebruikt deel van een gratis proefperiode vervalt bij aankoop van een abonnement.",
     "Gebruiksvoorwaarden", "Privacybeleid"},
    // Norwegian
    {"no",
     "Betalingen belastes Apple-ID-en din ved bekreftelse av kjøpet. Abonnementet fornyes automatisk med mindre automatisk fornyelse slås av minst 24 timer før slutten av gjeldende periode. Kontoen din belastes for fornyelsen innen 24 timer før slutten av gjeldende periode. Du kan administrere og si opp abonnementene dine i kontoinnstillingene i App Store etter kjøpet. Eventuell ubrukt del av en gratis prøveperiode går tapt når du kjøper et abonnement.",
     "Bruksvilkår", "Personvernerklæring"},
    // Polish
    {"pl",
     "Płatność zostanie pobrana z Twojego Apple ID po potwierdzeniu zakupu. Subskrypcja odnawia się automatycznie, chyba że automatyczne odnawianie zostanie wyłączone co najmniej 24 godziny przed końcem bieżącego okresu. Opłata za odnowienie zostanie pobrana z Twojego konta w ciągu 24 godzin przed końcem bieżącego okresu. Po zakupie możesz zarządzać subskrypcjami i je anulować w ustawieniach konta w App Store. Niewykorzystana część bezpłatnego okresu próbnego przepada z chwilą zakupu subskrypcji.",
     "Warunki korzystania", "Polityka prywatności"},
    // Brazilian Portuguese
    {"pt-BR",
     "O pagamento será cobrado na sua conta do ID Apple na confirmação da compra. A assinatura é renovada automaticamente, a menos que a renovação automática seja desativada pelo menos 24 horas antes do fim do período atual. A renovação será cobrada na sua conta nas 24 horas anteriores ao fim do período atual. Você pode gerenciar e cancelar suas assinaturas nos Ajustes da Conta na App Store após a compra. Qualquer parte não utilizada de um período de teste gratuito será perdida ao comprar uma assinatura.",
     "Termos de Uso", "Política de Privacidade"},
    // Romanian
    {"ro",
     "Plata va fi debitată din contul Apple ID la confirmarea achiziției. Abonamentul se reînnoiește automat, cu excepția cazului în care reînnoirea automată este dezactivată cu cel puțin 24 de ore înainte de sfârșitul perioadei curente. Contul tău va fi debitat pentru reînnoire în cele 24 de ore dinaintea sfârșitului perioadei curente. Poți gestiona și anula abonamentele din Setările contului în App Store după achiziție. Orice parte neutilizată a unei perioade de probă gratuite se pierde la achiziționarea unui abonament.",
     "Termeni de utilizare", "Politica de confidențialitate"},
    // Russian
    {"ru",
     "Оплата будет списана с вашего Apple ID при подтверждении покупки. Подписка продлевается автоматически, если автопродление не отключено как минимум за 24 часа до окончания текущего периода. Плата за продление будет списана с вашей учетной записи в течение 24 часов до окончания текущего периода. Вы можете управлять подписками и отменять их в настройках учетной записи в App Store после покупки. Неиспользованная часть бесплатного пробного периода аннулируется при покупке подписки.",
     "Условия использования", "Политика конфиденциальности"},
    // Slovak
    {"sk",
     "Platba bude pri potvrdení nákupu stiahnutá z vášho Apple ID. Predplatné sa automaticky obnovuje, pokiaľ automatické obnovenie nevypnete aspoň 24 hodín pred koncom aktuálneho obdobia. Poplatok za obnovenie bude z vášho účtu stiahnutý do 24 hodín pred koncom aktuálneho obdobia. Po nákupe môžete svoje predplatné spravovať a zrušiť v nastaveniach účtu v App Store. Nevyužitá časť bezplatnej skúšobnej verzie prepadá pri kúpe predplatného.",
     "Podmienky používania", "Zásady ochrany osobných údajov"},
    // Swedish
    {"sv",
     "Betalningen debiteras ditt Apple-ID när köpet bekräftas. Prenumerationen förnyas automatiskt om inte automatisk förnyelse stängs av minst 24 timmar innan den aktuella perioden slutar. Ditt konto debiteras för förnyelsen inom 24 timmar innan den aktuella perioden slutar. Du kan hantera och avsluta dina prenumerationer i kontoinställningarna i App Store efter köpet. Eventuell oanvänd del av en kostnadsfri provperiod förverkas när du köper en prenumeration.",
     "Användarvillkor", "Integritetspolicy"},
    // Thai
    {"th",
     "ระบบจะเรียกเก็บเงินจาก Apple ID ของคุณเมื่อยืนยันการซื้อ การสมัครสมาชิกจะต่ออายุโดยอัตโนมัติ เว้นแต่จะปิดการต่ออายุอัตโนมัติอย่างน้อย 24 ชั่วโมงก่อนสิ้นสุดรอบปัจจุบัน บัญชีของคุณจะถูกเรียกเก็บเงินค่าต่ออายุภายใน 24 ชั่วโมงก่อนสิ้นสุดรอบปัจจุบัน คุณสามารถจัดการและยกเลิกการสมัครสมาชิกได้ในการตั้งค่าบัญชีบน App Store หลังการซื้อ ส่วนที่ไม่ได้ใช้ของช่วงทดลองใช้ฟรีจะสิ้นสุดลงเมื่อซื้อการสมัครสมาชิก",
     "ข้อกำหนดในการใช้งาน", "นโยบายความเป็นส่วนตัว"},
    // Turkish
    {"tr",
     "Ödeme, satın alma onaylandığında Apple Kimliğinizden tahsil edilir. Otomatik yenileme, geçerli dönemin bitiminden en az 24 saat önce kapatılmadığı sürece abonelik otomatik olarak yenilenir. Yenileme ücreti, geçerli dönemin bitiminden önceki 24 saat içinde hesabınızdan tahsil edilir. Satın alma işleminden sonra aboneliklerinizi App Store'daki Hesap Ayarlarınızdan yönetebilir ve iptal edebilirsiniz. Ücretsiz deneme süresinin kullanılmayan kısmı, abonelik satın alındığında geçerliliğini yitirir.",
     "Kullanım Şartları", "Gizlilik Politikası"},
    // Ukrainian
    {"uk",
     "Оплату буде стягнуто з вашого Apple ID під час підтвердження покупки. Підписка поновлюється автоматично, якщо автоматичне поновлення не вимкнено щонайменше за 24 години до кінця поточного періоду. Плату за поновлення буде стягнуто з вашого облікового запису протягом 24 годин до кінця поточного періоду. Ви можете керувати підписками та скасовувати їх у налаштуваннях облікового запису в App Store після покупки. Невикористана частина безкоштовного пробного періоду втрачається під час придбання підписки.",
     "Умови використання", "Політика конфіденційності"},
    // Vietnamese
    {"vi",
     "Khoản thanh toán sẽ được tính vào Apple ID của bạn khi xác nhận mua hàng. Gói đăng ký tự động gia hạn trừ khi tắt tính năng tự động gia hạn ít nhất 24 giờ trước khi kết thúc kỳ hiện tại. Tài khoản của bạn sẽ bị tính phí gia hạn trong vòng 24 giờ trước khi kết thúc kỳ hiện tại. Bạn có thể quản lý và hủy các gói đăng ký của mình trong Cài đặt tài khoản trên App Store sau khi mua. Mọi phần chưa sử dụng của thời gian dùng thử miễn phí sẽ bị mất khi mua gói đăng ký.",
     "Điều khoản Sử dụng", "Chính sách Bảo mật"},
    // Simplified Chinese
    {"zh-Hans",
     "确认购买后，将从你的 Apple ID 账户扣款。除非在当前订阅期结束前至少 24 小时关闭自动续订，否则订阅将自动续订。你的账户将在当前订阅期结束前 24 小时内被收取续订费用。购买后，你可以在 App Store 的账户设置中管理和取消订阅。购买订阅时，免费试用期中任何未使用的部分将作废。",
     "使用条款", "隐私政策"},
}};
// clang-format on

}  // namespace

// Hands out one shared map from canonical locale code to the three texts. A code without an entry
// is a normal result that the caller has to deal with: contains("zh-Hant") is false, and at()
// would throw for it. The transparent comparator std::less<> lets find() and contains() take a
// std::string_view or a literal without first building a std::string. Iteration follows the byte
// order of the codes, whatever the order of the rows.
const std::map<std::string, Parts, std::less<>>& builtIn() {
  // Built during the first call. The language guarantees that a local static is initialised once
  // even if several threads arrive together, the others waiting until it is done, and the map is
  // const from then on, so neither building nor reading it needs a lock. Being local, it can also
  // be used while another source file initialises its own globals, whatever the order of the
  // files. If building it throws, for example std::bad_alloc, it counts as not initialised and the
  // next call tries again.
  static const std::map<std::string, Parts, std::less<>> table = [] {
    // Filled as an ordinary local inside the lambda, so that the static can be const and no caller
    // sees a half-filled table. The comparator is part of the map's type: with the default one,
    // the result would be a different type that does not convert to the return type.
    std::map<std::string, Parts, std::less<>> entries;
    // The array has a fixed size of 33 that has to change together with the rows. One row too many
    // does not compile. One too few does: the last Entry is then made of empty views, and this
    // loop would store it under the key "". The map would still have 33 entries, so it is the
    // tests' check for non-empty texts that would fail, not the one for the size.
    for (const Entry& entry : kBuiltIn) {
      // emplace() keeps an entry that is already there, so of two rows with the same code the
      // first would win and the second would vanish silently; the map would then hold 32 entries,
      // which the size check in the tests would notice. The conversions are written out because a
      // std::string is not made implicitly from a std::string_view. They copy the characters, so
      // the Parts own their texts and do not refer back to the array.
      entries.emplace(std::string(entry.locale),
                      Parts{std::string(entry.terms), std::string(entry.labelTerms), std::string(entry.labelPrivacy)});
    }
    // Returning the local by its name moves it or builds it directly in place, so the texts are
    // not copied a second time.
    return entries;
  }();
  // A reference, so calls after the first cost little more than the check that the table exists.
  // References to single entries, such as builtIn().at("de-DE"), can be kept as well: the map is
  // not changed after it is built, so its entries stay where they are until static objects are
  // destroyed at program exit. A caller that wants to alter a text has to copy the Parts first.
  return table;
}

}  // namespace cvn::localization::LegalFooter
