// The tables of the demo account: apps, products, listings, versions, reviews and history events.
// Every text stays within the store's limits except the French subtitle of Lanternfish, which is
// over the limit of 30 characters on purpose, so that the limit checks have something to find.

#include "core/demo/demo_world.h"

namespace cvn::demo::DemoWorld {
namespace {

using api::Platform;

// Supplies fixed sample data for a made-up store account, plus a short localized release note. Two
// builder functions fill vectors of apps and of history events. The public accessors run each
// builder on their first call, keep the result in a function-local static and hand out a const
// reference to it from then on. The tables are linked only by value: an event names its app by the
// same id string that the app entry carries. The release-note lookup reads neither table; it picks
// from its own list by language and falls back to English.
constexpr const char* kLive = "READY_FOR_DISTRIBUTION";
// These two constants hold the state strings written into the version entries, so a state has one
// spelling across the table. Lanternfish 3.1 is the exception: its WAITING_FOR_REVIEW state is
// written out in place because no other entry uses it. In each app the first version entry is an
// iOS one with kLive, while kPreparing appears just for Quillnote 2.5, Tidewatch 1.9 and Fernly
// 1.3. Code that looks for a version in preparation therefore has to cope with finding none.
constexpr const char* kPreparing = "PREPARE_FOR_SUBMISSION";

// Builds the whole app table, one push_back per app, in the order callers will see. The designated
// initializers must follow the order in which App declares its fields, since C++20 does not allow
// them to be reordered. The nested braces have no names and are matched by position, so two
// swapped strings still compile and merely end up in the wrong field. Rules kept across the table:
// ids of apps and products are unique, en-US is the first listing, and subscriptionGroup is
// nullopt exactly when subscriptions is empty.
std::vector<App> makeApps() {
  std::vector<App> apps;

  // The broadest entry: six locales, a macOS version beside the iOS ones, and the only reviews
  // that carry an answer (the last field, nullopt elsewhere). A listing's texts run in the order
  // name, subtitle, keywords, promotional text, description, what's new. Long texts are split into
  // adjacent literals, which the compiler joins without adding anything, so the space at the end
  // of a piece is needed to keep two words apart. A comma dropped between two texts would join
  // them as well and shift the later ones by one field.
  apps.push_back(App{
      .id = "6741000101",
      .name = "Quillnote",
      .slug = "quillnote",
      .sku = "QUILLNOTE01",
      .price = 0,
      .iaps = {{"6741000201", "com.tidepool.quillnote.lifetime", "Quillnote Plus Lifetime", "NON_CONSUMABLE", 49.99}},
      .subscriptionGroup = "Quillnote Plus",
      .subscriptions = {{"6741000211", "com.tidepool.quillnote.monthly", "Quillnote Plus Monthly", "ONE_MONTH", 2.99},
                        {"6741000212", "com.tidepool.quillnote.yearly", "Quillnote Plus Yearly", "ONE_YEAR", 19.99}},
      .listings =
          {{"en-US",
            {"Quillnote: Daily Journal", "Write a little every day",
             "journal,diary,daily,writing,prompts,mood,gratitude,notes,private,habit,reflection",
             "Start the year with one honest sentence a day. Quillnote keeps your streak and your privacy.",
             "Quillnote makes journaling a habit you keep. Open the app, answer a gentle prompt or write freely, "
             "and close it again. A few lines a day add up to a year you can look back on.\n\n"
             "Your entries stay on your device unless you turn on sync. Lock the journal with Face ID, tag your "
             "moods and search every page you have written.\n\n"
             "Quillnote Plus adds unlimited photos, themes and export to PDF.",
             "Faster search across long journals and a new evening reminder."}},
           {"de-DE",
            {"Quillnote: Tagebuch", "Jeden Tag ein paar Zeilen",
             "tagebuch,journal,schreiben,achtsamkeit,stimmung,dankbarkeit,notizen,privat,gewohnheit",
             "Starte das Jahr mit einem ehrlichen Satz pro Tag. Quillnote hält deine Serie und schützt deine "
             "Privatsphäre.",
             "Quillnote macht das Tagebuchschreiben zur Gewohnheit. Öffne die App, beantworte eine sanfte Frage "
             "oder schreib einfach drauflos. Ein paar Zeilen am Tag ergeben ein Jahr, auf das du zurückblicken "
             "kannst.\n\n"
             "Deine Einträge bleiben auf deinem Gerät, solange du die Synchronisierung nicht einschaltest. Sperre "
             "dein Tagebuch mit Face ID, halte Stimmungen fest und durchsuche jede Seite.\n\n"
             "Quillnote Plus bietet unbegrenzte Fotos, Designs und den Export als PDF.",
             "Schnellere Suche in langen Tagebüchern und eine neue Erinnerung am Abend."}},
           {"fr-FR",
            {"Quillnote : Journal intime", "Écrire un peu chaque jour",
             "journal,intime,écriture,quotidien,humeur,gratitude,notes,privé,habitude,réflexion",
             "Commencez l'année avec une phrase sincère par jour. Quillnote garde votre série et protège votre "
             "vie privée.",
             "Quillnote fait de l'écriture quotidienne une habitude durable. Ouvrez l'app, répondez à une question "
             "douce ou écrivez librement. Quelques lignes par jour, et c'est toute une année à relire.\n\n"
             "Vos textes restent sur votre appareil tant que la synchronisation est désactivée. Verrouillez le "
             "journal avec Face ID, notez votre humeur et retrouvez chaque page.\n\n"
             "Quillnote Plus ajoute les photos illimitées, les thèmes et l'export en PDF.",
             "Recherche plus rapide dans les longs journaux et un nouveau rappel du soir."}},
           {"es-ES",
            {"Quillnote: Diario personal", "Escribe un poco cada día",
             "diario,personal,escribir,hábito,ánimo,gratitud,notas,privado,reflexión,rutina",
             "Empieza el año con una frase sincera al día. Quillnote cuida tu racha y tu privacidad.",
             "Quillnote convierte el diario en un hábito que mantienes. Abre la app, responde a una pregunta "
             "sencilla o escribe libremente. Unas líneas al día suman un año entero para recordar.\n\n"
             "Tus entradas se quedan en tu dispositivo si no activas la sincronización. Protege el diario con "
             "Face ID, anota tu estado de ánimo y busca en todas tus páginas.\n\n"
             "Quillnote Plus añade fotos ilimitadas, temas y exportación a PDF.",
             "Búsqueda más rápida en diarios largos y un nuevo recordatorio por la noche."}},
           {"ja",
            {"Quillnote 毎日の日記", "毎日すこしずつ書く", "日記,ジャーナル,日誌,習慣,気分,感謝,メモ,プライベート,振り返り,書く",
             "一日一文から始めよう。Quillnoteは連続記録とプライバシーを守ります。",
             "Quillnoteは日記を続けられる習慣に変えます。アプリを開いて、やさしい問いかけに答えるか、自由に書くだけ。"
             "毎日の数行が、振り返れる一年になります。\n\n"
             "同期をオンにしない限り、日記はデバイスの中だけに保存されます。Face IDでロックし、気分を記録し、"
             "すべてのページを検索できます。\n\n"
             "Quillnote Plusでは写真の無制限追加、テーマ、PDF書き出しが使えます。",
             "長い日記でも検索が速くなり、夜のリマインダーが加わりました。"}},
           {"pt-BR",
            {"Quillnote: Diário", "Escreva um pouco todo dia",
             "diário,journal,escrever,hábito,humor,gratidão,notas,privado,reflexão,rotina",
             "Comece o ano com uma frase sincera por dia. O Quillnote guarda sua sequência e sua privacidade.",
             "O Quillnote transforma o diário em um hábito que você mantém. Abra o app, responda a uma pergunta "
             "leve ou escreva livremente. Algumas linhas por dia viram um ano inteiro para relembrar.\n\n"
             "Suas anotações ficam no seu aparelho, a menos que você ative a sincronização. Proteja o diário com "
             "Face ID, registre seu humor e pesquise todas as páginas.\n\n"
             "O Quillnote Plus traz fotos ilimitadas, temas e exportação em PDF.",
             "Busca mais rápida em diários longos e um novo lembrete à noite."}}},
      .versions = {{Platform::iOS, "2.4.1", kLive, 19, "241"},
                   {Platform::iOS, "2.5", kPreparing, 2, "250"},
                   {Platform::macOS, "2.4.1", kLive, 19, "241"}},
      .dailyDownloads = 140,
      .symbol = "pencil.line",
      .colors = {"F2A65A", "D9534F"},
      .reviews =
          {{5, "Finally a journal I keep",
            "I have tried every journaling app and quit all of them within a week. The short prompts make it easy "
            "to write something every night. Three months in and still going.",
            "inkwell_amy", "USA", 1, std::nullopt},
           {4, "Lovely, wish it had tags",
            "Beautiful app and the reminders are gentle. I would love to tag entries by topic so I can find them "
            "later. Otherwise perfect.",
            "MarmaladeMoth", "GBR", 3, std::nullopt},
           {5, "Endlich ein Tagebuch ohne Cloud-Zwang",
            "Ich wollte meine Einträge nicht auf fremden Servern haben. Hier bleibt alles auf dem Gerät, und die "
            "Sperre mit Face ID funktioniert tadellos.",
            "Nachteule_84", "DEU", 4, std::nullopt},
           {2, "Sync stopped working",
            "Since the last update my entries no longer show up on my iPad. I reinstalled the app but nothing "
            "changed.",
            "jmorales_writes", "USA", 6,
            "Sorry about that! Version 2.4.1 fixes the sync problem between iPhone and iPad. Please update and let "
            "us know if entries are still missing."},
           {5, "Parfait le matin",
            "J'écris trois lignes avec mon café chaque matin. L'application est simple, belle et ne me distrait "
            "pas.",
            "CafeCreme", "FRA", 9, std::nullopt},
           {3, "Good but pricey yearly",
            "The app is good and I like the themes, but the yearly plan costs a lot in reais. A cheaper option "
            "would help.",
            "lu.costa", "BRA", 12, std::nullopt},
           {5, "毎日続いています", "三日坊主の私でも、短い質問のおかげで毎日書けています。デザインも落ち着いていて好きです。",
            "しろくま日記", "JPN", 15, std::nullopt},
           {4, "Great habit builder",
            "The streak counter keeps me honest. I just wish the evening reminder could repeat when I miss it.",
            "NorthernQuill", "CAN", 21,
            "Thanks for the kind words! Version 2.4 added a repeat option under Settings, Reminders. Questions are "
            "always welcome at support@tidepool.example."}},
  });

  // The one app that combines a purchase price, an in-app purchase and a subscription, which makes
  // it the entry to look at when sums over all three are checked. It has a single listing, en-US,
  // and its last review, from MEX, asks for Spanish, so review and listing fit together; adding a
  // Spanish listing here would make that review stale. The final string of a version is separate
  // data and not computed from the version number: 1.8 has "80" here, whereas Fernly 1.2 has "24".
  apps.push_back(App{
      .id = "6741000102",
      .name = "Tidewatch",
      .slug = "tidewatch",
      .sku = "TIDEWATCH01",
      .price = 3.99,
      .iaps = {{"6741000221", "com.tidepool.tidewatch.charts", "Offshore Charts", "NON_CONSUMABLE", 4.99}},
      .subscriptionGroup = "Tidewatch Pro",
      .subscriptions = {{"6741000231", "com.tidepool.tidewatch.pro.yearly", "Tidewatch Pro Yearly", "ONE_YEAR", 19.99}},
      .listings = {{"en-US",
                    {"Tidewatch: Tide Times", "Tides, currents and sun times",
                     "tides,tide,times,surf,fishing,currents,sunrise,sunset,moon,coast,beach,boating",
                     "Know the tide before you leave home. Tidewatch shows tides, currents and daylight for "
                     "thousands of stations.",
                     "Tidewatch shows the tide times of more than 3,000 coastal stations, with clear charts of high "
                     "and low water, currents and the times of sunrise, sunset and moonrise.\n\n"
                     "Save your favourite beaches, get a notification before the tide turns and check the next seven "
                     "days at a glance, even offline.\n\n"
                     "Tidewatch Pro adds 30-day forecasts, widgets and the Apple Watch app.",
                     "New widgets for the Lock Screen and more accurate current predictions."}}},
      .versions = {{Platform::iOS, "1.8", kLive, 11, "80"}, {Platform::iOS, "1.9", kPreparing, 1, "90"}},
      .dailyDownloads = 25,
      .symbol = "water.waves",
      .colors = {"3FA7D6", "1D4E89"},
      .reviews = {{5, "Best tide app",
                   "Clear charts, accurate times and it works without signal at the beach. Exactly what I needed for "
                   "kayaking.",
                   "saltwater_sam", "USA", 2, std::nullopt},
                  {4, "Great for surf checks",
                   "I check it every morning before a surf. Swell data next to the tides would be great, but the tide "
                   "charts are spot on.",
                   "BondiBarrel", "AUS", 5, std::nullopt},
                  {5, "Spot on in Cornwall",
                   "The tide times match the harbour board exactly. The widget saves me opening the app at all.",
                   "PenzancePete", "GBR", 8, std::nullopt},
                  {3, "No Spanish",
                   "Works well in Baja, but the app is only in English. My parents cannot use it. Please add "
                   "Spanish.",
                   "pescador_ensenada", "MEX", 14, std::nullopt}},
  });

  // A free app with one lasting purchase and no subscription, so the group is nullopt and the list
  // is empty; the two have to change together. Its Spanish listing is es-MX while Quillnote uses
  // es-ES, which gives the table two regions of one language. Code that compares full locale codes
  // sees them as different, while whatsNewText cuts both down to "es". French names put a space
  // before the colon, and that space counts towards the length: "Fernly : Soin des plantes" has 25
  // characters.
  apps.push_back(App{
      .id = "6741000103",
      .name = "Fernly",
      .slug = "fernly",
      .sku = "FERNLY01",
      .price = 0,
      .iaps = {{"6741000241", "com.tidepool.fernly.pro", "Fernly Pro", "NON_CONSUMABLE", 9.99}},
      .subscriptionGroup = std::nullopt,
      .subscriptions = {},
      .listings =
          {{"en-US",
            {"Fernly: Plant Care", "Water reminders that adapt",
             "plants,plant,care,watering,reminder,garden,houseplants,succulents,fertilizer,light",
             "Spring is here: give every plant the water it needs with reminders that learn from the season.",
             "Fernly remembers when each of your plants needs water, so you don't have to. Add a plant, pick its "
             "type and pot, and Fernly schedules reminders that adapt to the season and the light in your room.\n\n"
             "Log watering with one tap, keep a photo diary of new leaves and look up care tips for more than 500 "
             "houseplants.\n\n"
             "Fernly Pro unlocks unlimited plants and a shared household garden.",
             "Reminders now follow daylight saving time, and plant photos load faster."}},
           {"es-MX",
            {"Fernly: Cuidado de plantas", "Recordatorios de riego",
             "plantas,riego,cuidado,recordatorio,jardín,suculentas,interior,fertilizante,luz",
             "Llegó la primavera: dale a cada planta el agua que necesita con recordatorios que se adaptan.",
             "Fernly recuerda cuándo necesita agua cada una de tus plantas. Agrega una planta, elige su tipo y su "
             "maceta, y Fernly programa recordatorios que se adaptan a la temporada y a la luz de tu casa.\n\n"
             "Registra cada riego con un toque, guarda fotos de las hojas nuevas y consulta consejos para más de "
             "500 plantas de interior.\n\n"
             "Fernly Pro desbloquea plantas ilimitadas y un jardín compartido en casa.",
             "Los recordatorios ahora siguen el horario de verano y las fotos cargan más rápido."}},
           {"fr-FR",
            {"Fernly : Soin des plantes", "Rappels d'arrosage malins",
             "plantes,arrosage,entretien,rappel,jardin,succulentes,intérieur,engrais,lumière",
             "Le printemps arrive : offrez à chaque plante l'eau dont elle a besoin grâce à des rappels qui "
             "s'adaptent.",
             "Fernly se souvient du moment où chaque plante a besoin d'eau. Ajoutez une plante, choisissez son type "
             "et son pot, et Fernly planifie des rappels adaptés à la saison et à la lumière de votre pièce.\n\n"
             "Notez chaque arrosage d'un geste, gardez un album des nouvelles feuilles et consultez des conseils "
             "pour plus de 500 plantes d'intérieur.\n\n"
             "Fernly Pro débloque les plantes illimitées et un jardin partagé pour toute la maison.",
             "Les rappels suivent désormais l'heure d'été et les photos se chargent plus vite."}},
           {"pt-BR",
            {"Fernly: Cuidado de plantas", "Lembretes de rega",
             "plantas,rega,cuidado,lembrete,jardim,suculentas,interior,adubo,luz",
             "A primavera chegou: dê a cada planta a água certa com lembretes que se adaptam à estação.",
             "O Fernly lembra quando cada planta precisa de água. Adicione uma planta, escolha o tipo e o vaso, e o "
             "Fernly agenda lembretes que se adaptam à estação e à luz do ambiente.\n\n"
             "Registre cada rega com um toque, guarde fotos das folhas novas e veja dicas de cuidado para mais de "
             "500 plantas de interior.\n\n"
             "O Fernly Pro libera plantas ilimitadas e um jardim compartilhado com a casa toda.",
             "Os lembretes agora seguem o horário de verão e as fotos carregam mais rápido."}}},
      .versions = {{Platform::iOS, "1.2", kLive, 30, "24"}, {Platform::iOS, "1.3", kPreparing, 1, "31"}},
      .dailyDownloads = 60,
      .symbol = "leaf.fill",
      .colors = {"7BC67E", "2E7D4F"},
      .reviews = {{5, "My fiddle leaf survived",
                   "Three dead fiddle leaf figs before this app. Number four is thriving thanks to the reminders. "
                   "Highly recommend.",
                   "PlantDadRob", "USA", 3, std::nullopt},
                  {4, "Me encanta",
                   "Muy práctica para recordar cuándo regar mis suculentas. Me gustaría poder agregar más fotos de "
                   "cada planta.",
                   "sofi_verde", "MEX", 10, std::nullopt}},
  });

  // Holds the table's only CONSUMABLE products, three tips listed from the lowest price to the
  // highest (0.99, 2.99, 4.99). The description calls the app free and asks for a tip, so price
  // has to stay 0 for the text to remain true. Its one version is live, so nothing here is being
  // prepared or waiting, and its one listing is en-US. The keywords are separated by commas
  // without spaces, because a space would use up characters of the keyword limit.
  apps.push_back(App{
      .id = "6741000104",
      .name = "Tempotap",
      .slug = "tempotap",
      .sku = "TEMPOTAP01",
      .price = 0,
      .iaps = {{"6741000251", "com.tidepool.tempotap.tip.small", "Small Tip", "CONSUMABLE", 0.99},
               {"6741000252", "com.tidepool.tempotap.tip.medium", "Medium Tip", "CONSUMABLE", 2.99},
               {"6741000253", "com.tidepool.tempotap.tip.large", "Large Tip", "CONSUMABLE", 4.99}},
      .subscriptionGroup = std::nullopt,
      .subscriptions = {},
      .listings = {{"en-US",
                    {"Tempotap: Metronome", "Tap a tempo, keep the beat",
                     "metronome,tempo,bpm,tap,beat,rhythm,practice,drums,guitar,piano,music,click",
                     "Practice with a steady beat. Tap along to any song to find its tempo in seconds.",
                     "Tempotap is a precise metronome for every instrument. Tap the screen to find a tempo, or dial "
                     "in anything from 20 to 300 beats per minute.\n\n"
                     "Set accents, subdivisions and time signatures, save setlists for rehearsal and feel the beat on "
                     "your Apple Watch.\n\n"
                     "Tempotap is free. If it helps your practice, a small tip keeps it growing.",
                     "Setlists now sync between iPhone and iPad, and the click sounds crisper."}}},
      .versions = {{Platform::iOS, "3.2", kLive, 44, "320"}},
      .dailyDownloads = 45,
      .symbol = "metronome.fill",
      .colors = {"B57EDC", "5B3E96"},
      .reviews = {{5, "Rock solid",
                   "Stays perfectly in time and the tap tempo is quick to react. I use it at every band rehearsal.",
                   "drummer_dee", "USA", 7, std::nullopt}},
  });

  // The entry for limit checks. The French subtitle "Pointez votre iPhone vers le ciel" has 33
  // characters against the limit of 30, so shortening it would leave those checks with nothing to
  // report. Its neighbours sit close to the border and must still pass: the German subtitle has 29
  // characters and the Italian one exactly 30, so a check that rejects 30 would report one text
  // too many. Income comes from subscriptions alone: price is 0 and iaps is empty.
  apps.push_back(App{
      .id = "6741000105",
      .name = "Lanternfish",
      .slug = "lanternfish",
      .sku = "LANTERNFISH01",
      .price = 0,
      .iaps = {},
      .subscriptionGroup = "Lanternfish Pro",
      .subscriptions = {{"6741000261", "com.tidepool.lanternfish.monthly", "Lanternfish Pro Monthly", "ONE_MONTH", 4.99},
                        {"6741000262", "com.tidepool.lanternfish.yearly", "Lanternfish Pro Yearly", "ONE_YEAR", 29.99}},
      .listings =
          {{"en-US",
            {"Lanternfish: Night Sky", "Point your phone at the stars",
             "stars,astronomy,night,sky,constellations,planets,stargazing,telescope,moon,satellites,iss",
             "Tonight, look up. Point your iPhone at the sky and Lanternfish names every star, planet and "
             "satellite.",
             "Lanternfish turns your iPhone into a window on the night sky. Hold it up and see the names of stars, "
             "planets, constellations and satellites exactly where they are.\n\n"
             "Find out when the International Space Station passes over you, follow the phases of the Moon and plan "
             "your next night of stargazing with cloud and darkness forecasts.\n\n"
             "Lanternfish Pro adds deep-sky objects, a red night mode and telescope control.",
             "Brighter constellation art and a calmer red night mode."}},
           {"de-DE",
            {"Lanternfish: Sternenhimmel", "Richte dein iPhone zum Himmel",
             "sterne,astronomie,nachthimmel,sternbilder,planeten,teleskop,mond,satelliten,iss",
             "Heute Nacht: Blick nach oben. Richte dein iPhone zum Himmel, und Lanternfish zeigt jeden Stern, "
             "Planeten und Satelliten.",
             "Lanternfish macht dein iPhone zum Fenster in den Nachthimmel. Halte es hoch und sieh die Namen von "
             "Sternen, Planeten, Sternbildern und Satelliten genau dort, wo sie stehen.\n\n"
             "Erfahre, wann die Internationale Raumstation über dich fliegt, verfolge die Mondphasen und plane deine "
             "nächste Sternennacht mit Wolken- und Dunkelheitsprognosen.\n\n"
             "Lanternfish Pro ergänzt Deep-Sky-Objekte, einen roten Nachtmodus und die Teleskopsteuerung.",
             "Hellere Sternbilder und ein ruhigerer roter Nachtmodus."}},
           {"fr-FR",
            {"Lanternfish : Ciel étoilé", "Pointez votre iPhone vers le ciel",
             "étoiles,astronomie,ciel,constellations,planètes,télescope,lune,satellites,iss",
             "Ce soir, levez les yeux. Pointez votre iPhone vers le ciel et Lanternfish nomme chaque étoile, "
             "planète et satellite.",
             "Lanternfish transforme votre iPhone en fenêtre sur le ciel nocturne. Levez-le et découvrez le nom "
             "des étoiles, des planètes, des constellations et des satellites, exactement là où ils se "
             "trouvent.\n\n"
             "Sachez quand la Station spatiale internationale passe au-dessus de vous, suivez les phases de la Lune "
             "et préparez votre prochaine nuit d'observation grâce aux prévisions de nuages et d'obscurité.\n\n"
             "Lanternfish Pro ajoute les objets du ciel profond, un mode nuit rouge et le pilotage du télescope.",
             "Des constellations plus lumineuses et un mode nuit rouge plus doux."}},
           {"it",
            {"Lanternfish: Cielo notturno", "Punta l'iPhone verso le stelle",
             "stelle,astronomia,cielo,costellazioni,pianeti,telescopio,luna,satelliti,iss",
             "Stanotte guarda in alto. Punta l'iPhone verso il cielo e Lanternfish ti dice il nome di ogni stella, "
             "pianeta e satellite.",
             "Lanternfish trasforma il tuo iPhone in una finestra sul cielo notturno. Sollevalo e scopri i nomi di "
             "stelle, pianeti, costellazioni e satelliti proprio dove si trovano.\n\n"
             "Scopri quando la Stazione Spaziale Internazionale passa sopra di te, segui le fasi della Luna e "
             "pianifica la prossima notte di osservazione con le previsioni di nuvole e oscurità.\n\n"
             "Lanternfish Pro aggiunge gli oggetti del cielo profondo, una modalità notte rossa e il controllo del "
             "telescopio.",
             "Costellazioni più luminose e una modalità notte rossa più riposante."}},
           {"ja",
            {"Lanternfish 星空ガイド", "iPhoneを空にかざすだけ", "星,天体観測,星空,星座,惑星,望遠鏡,月,人工衛星,ISS,天文",
             "今夜は空を見上げよう。iPhoneをかざせば、Lanternfishが星や惑星、人工衛星の名前を教えてくれます。",
             "LanternfishはiPhoneを夜空への窓に変えます。空にかざすだけで、星、惑星、星座、人工衛星の名前が"
             "その位置に表示されます。\n\n"
             "国際宇宙ステーションが頭上を通る時刻を調べたり、月の満ち欠けを追ったり、雲と暗さの予報で次の観測の夜を"
             "計画したりできます。\n\n"
             "Lanternfish Proでは星雲や星団、赤色のナイトモード、望遠鏡の操作が使えます。",
             "星座のイラストが明るくなり、赤色のナイトモードが目にやさしくなりました。"}},
           {"ko",
            {"Lanternfish 밤하늘", "iPhone을 하늘로 향하세요", "별,천문,밤하늘,별자리,행성,망원경,달,인공위성,ISS,천체관측",
             "오늘 밤엔 하늘을 올려다보세요. iPhone을 하늘로 향하면 Lanternfish가 별과 행성, 위성의 이름을 알려 줍니다.",
             "Lanternfish는 iPhone을 밤하늘을 보는 창으로 바꿔 줍니다. 하늘로 들어 올리면 별, 행성, 별자리, "
             "인공위성의 이름이 바로 그 자리에 나타납니다.\n\n"
             "국제우주정거장이 머리 위를 지나는 시간을 확인하고, 달의 위상을 따라가고, 구름과 어둠 예보로 다음 관측의 "
             "밤을 계획하세요.\n\n"
             "Lanternfish Pro는 성운과 성단, 빨간색 야간 모드, 망원경 제어를 더해 줍니다.",
             "별자리 그림이 더 밝아지고 빨간색 야간 모드가 더 편안해졌습니다."}}},
      .versions = {{Platform::iOS, "3.0.2", kLive, 25, "302"},
                   {Platform::iOS, "3.1", "WAITING_FOR_REVIEW", 1, "310"}},
      .dailyDownloads = 80,
      .symbol = "sparkles",
      .colors = {"2B2D6E", "0B0C2A"},
      .reviews = {{5, "Saw the ISS tonight",
                   "The pass alert came ten minutes early and there it was, right where the app said. My kids were "
                   "amazed.",
                   "StargazerMom", "USA", 2, std::nullopt},
                  {1, "Compass is off",
                   "The stars are drawn about twenty degrees away from where they really are. Calibrating the compass "
                   "did not help on my phone.",
                   "OrionHunter", "DEU", 4, std::nullopt}},
  });

  // A paid app with neither in-app purchases nor subscriptions, so the price of 1.99 is its only
  // source of income and both lists must be handled when empty. The descriptions promise one
  // purchase and no subscription in all three languages, so adding a product here means rewriting
  // them too. The first entry in makeEvents refers to this app by its id "6741000106"; changing
  // the id in one place alone would leave that event without an app.
  apps.push_back(App{
      .id = "6741000106",
      .name = "Brightloaf",
      .slug = "brightloaf",
      .sku = "BRIGHTLOAF01",
      .price = 1.99,
      .iaps = {},
      .subscriptionGroup = std::nullopt,
      .subscriptions = {},
      .listings =
          {{"en-US",
            {"Brightloaf: Sourdough Timer", "Feed, fold and bake on time",
             "sourdough,bread,baking,timer,starter,levain,recipe,proof,fold,bake,flour,hydration",
             "Bake your best loaf yet. Brightloaf times every feed, fold and bake around your day.",
             "Brightloaf plans your sourdough around your life. Tell it when you want fresh bread, and it works "
             "backwards to tell you when to feed the starter, mix, fold, shape and bake.\n\n"
             "Timers run in the background and on your Apple Watch, the hydration calculator scales any recipe and "
             "your bake log remembers what worked.\n\n"
             "One purchase, no subscription, no ads.",
             "A new calculator for whole grain flours and gentler timer sounds."}},
           {"de-DE",
            {"Brightloaf: Sauerteig-Timer", "Füttern, falten, backen",
             "sauerteig,brot,backen,timer,anstellgut,rezept,gare,dehnen,falten,mehl,hydration",
             "Backe dein bisher bestes Brot. Brightloaf plant jedes Füttern, Falten und Backen rund um deinen Tag.",
             "Brightloaf plant deinen Sauerteig rund um dein Leben. Sag der App, wann du frisches Brot möchtest, "
             "und sie rechnet rückwärts aus, wann du das Anstellgut fütterst, knetest, faltest, formst und "
             "backst.\n\n"
             "Timer laufen im Hintergrund und auf deiner Apple Watch, der Hydrationsrechner skaliert jedes Rezept, "
             "und dein Backbuch merkt sich, was gelungen ist.\n\n"
             "Ein Kauf, kein Abo, keine Werbung.",
             "Ein neuer Rechner für Vollkornmehle und sanftere Timer-Töne."}},
           {"nl-NL",
            {"Brightloaf: Zuurdesemtimer", "Voeden, vouwen en bakken",
             "zuurdesem,brood,bakken,timer,starter,recept,rijzen,vouwen,meel,hydratatie",
             "Bak je beste brood tot nu toe. Brightloaf plant elke voeding, vouw en bakbeurt rond jouw dag.",
             "Brightloaf plant je zuurdesem rond je leven. Vertel de app wanneer je vers brood wilt, en hij rekent "
             "terug wanneer je de starter voedt, mengt, vouwt, vormt en bakt.\n\n"
             "Timers lopen door op de achtergrond en op je Apple Watch, de hydratatiecalculator schaalt elk recept "
             "en je baklogboek onthoudt wat werkte.\n\n"
             "Eén aankoop, geen abonnement, geen advertenties.",
             "Een nieuwe calculator voor volkorenmeel en zachtere timergeluiden."}}},
      .versions = {{Platform::iOS, "2.1", kLive, 52, "210"}},
      .dailyDownloads = 12,
      .symbol = "birthday.cake.fill",
      .colors = {"E8B04B", "A8652B"},
      .reviews = {{5, "Changed my weekends",
                   "I finally bake on a schedule that fits my work week. The folding timers are a lifesaver.",
                   "bake_with_priya", "IND", 6, std::nullopt}},
  });

  // Ledgerly's two listings, en-US and en-GB, differ in a single word of the description, so the
  // shared texts are kept in locals and used twice. That way an edit reaches both listings and
  // they cannot drift apart by accident. The ten keywords take 77 characters including the nine
  // commas.
  const std::string ledgerlyKeywords = "budget,envelope,money,spending,savings,expenses,finance,planner,bills,offline";
  // These locals end when makeApps returns, while the finished table lives on until the program
  // exits. The listing fields therefore have to own their text; a field that merely viewed one of
  // these strings would be left pointing at freed memory.
  const std::string ledgerlyPromo = "Plan the month before it starts. Ledgerly keeps your budget private, on your device.";
  // Returns the description with the currency word put in: "dollar" gives "Every dollar you spend
  // comes out of an envelope", and "pound" gives the same sentence with "pound". The word goes in
  // unchanged, so it must be a singular noun in lower case. The "Every " piece is joined to the
  // literals before it at compile time, and the first + then has a std::string on its right. That
  // operand is required, because two plain literals cannot be added with +. The lambda captures
  // nothing, so its result depends on the argument alone.
  auto ledgerlyDescription = [](const std::string& currency) {
    return "Ledgerly is envelope budgeting made simple. Split your income into envelopes for rent, groceries and "
           "fun, and see at a glance how much is left in each.\n\n"
           "Every " +
           currency +
           " you spend comes out of an envelope, so you always know what you can afford. Everything works "
           "offline and stays on your device.\n\n"
           "Ledgerly Plus adds shared budgets, recurring bills and yearly reports.";
  };
  // Shared by both listings like the keywords and the promotional text. It belongs to the app's
  // own listing data and is unrelated to the sentences that whatsNewText returns.
  const std::string ledgerlyWhatsNew = "Recurring bills can now skip a month, and reports load faster.";
  // Tests two cases at once: two locales of the same language with nearly the same text, and an
  // app without reviews. A comparison of the two listings should find a difference in the
  // description and nowhere else. As the review list is empty, an average rating must not divide
  // by the number of reviews without checking it first. The app has a subscription group with a
  // single monthly plan, so code must not expect a yearly plan in every group.
  apps.push_back(App{
      .id = "6741000107",
      .name = "Ledgerly",
      .slug = "ledgerly",
      .sku = "LEDGERLY01",
      .price = 0,
      .iaps = {},
      .subscriptionGroup = "Ledgerly Plus",
      .subscriptions = {{"6741000271", "com.tidepool.ledgerly.monthly", "Ledgerly Plus Monthly", "ONE_MONTH", 3.99}},
      .listings = {{"en-US",
                    {"Ledgerly: Budget Planner", "Budget by envelope, offline", ledgerlyKeywords, ledgerlyPromo,
                     ledgerlyDescription("dollar"), ledgerlyWhatsNew}},
                   {"en-GB",
                    {"Ledgerly: Budget Planner", "Budget by envelope, offline", ledgerlyKeywords, ledgerlyPromo,
                     ledgerlyDescription("pound"), ledgerlyWhatsNew}}},
      .versions = {{Platform::iOS, "1.5", kLive, 16, "55"}},
      .dailyDownloads = 35,
      .symbol = "envelope.fill",
      .colors = {"4FC3A1", "1F6F5C"},
      .reviews = {},
  });

  // Covers the writing systems of East Asia: Japanese, Korean and Simplified Chinese beside
  // English. In UTF-8 most of these characters take three bytes, so a limit given in characters
  // cannot be checked with the byte size of the string; the nine characters of Quillnote's
  // Japanese subtitle, for example, take 27 bytes. The Chinese description puts curly quotation
  // marks around the product name, which need no escaping, whereas straight double quotes would
  // end the literal. Like Ledgerly, this app has no reviews.
  apps.push_back(App{
      .id = "6741000108",
      .name = "Driftwood",
      .slug = "driftwood",
      .sku = "DRIFTWOOD01",
      .price = 0,
      .iaps = {{"6741000281", "com.tidepool.driftwood.all", "All Soundscapes", "NON_CONSUMABLE", 4.99}},
      .subscriptionGroup = std::nullopt,
      .subscriptions = {},
      .listings =
          {{"en-US",
            {"Driftwood: Sleep Sounds", "Rain, waves and fireplaces",
             "sleep,sounds,rain,white noise,ocean,waves,fireplace,relax,nap,focus,ambient",
             "Fall asleep to rain on a cabin roof. Mix your own soundscape and let it fade out as you drift off.",
             "Driftwood helps you fall asleep and stay asleep. Choose rain, ocean waves, a crackling fireplace or a "
             "quiet forest, mix them together and set a timer that fades out gently.\n\n"
             "Every sound is recorded in high quality and loops without a seam. Driftwood plays in the background, "
             "works offline and never shows ads at bedtime.\n\n"
             "All Soundscapes unlocks the full library with one purchase.",
             "Eight new soundscapes, including a summer thunderstorm."}},
           {"ja",
            {"Driftwood 睡眠サウンド", "雨、波、暖炉の音で眠る", "睡眠,眠り,雨音,ホワイトノイズ,波の音,焚き火,リラックス,昼寝,集中,環境音",
             "山小屋の屋根を打つ雨の音で眠りにつこう。自分だけのサウンドを作って、眠るころに静かにフェードアウト。",
             "Driftwoodは、寝つきと眠りの深さをサポートします。雨、波、パチパチと燃える暖炉、静かな森の音を選んで重ね、"
             "やさしくフェードアウトするタイマーを設定しましょう。\n\n"
             "すべての音は高音質で録音され、つなぎ目なくループします。バックグラウンドでもオフラインでも再生でき、"
             "寝る前に広告が表示されることはありません。\n\n"
             "「All Soundscapes」を一度購入すれば、すべてのサウンドが使えます。",
             "夏の雷雨など、8つの新しいサウンドを追加しました。"}},
           {"ko",
            {"Driftwood 수면 사운드", "빗소리, 파도, 벽난로", "수면,잠,빗소리,백색소음,파도,모닥불,휴식,낮잠,집중,자연의소리",
             "오두막 지붕을 두드리는 빗소리와 함께 잠드세요. 나만의 사운드를 만들고 잠들 무렵 부드럽게 꺼지게 하세요.",
             "Driftwood는 더 쉽게 잠들고 깊이 잘 수 있도록 도와줍니다. 빗소리, 파도, 타닥이는 벽난로, 고요한 숲을 "
             "골라 섞고, 부드럽게 꺼지는 타이머를 맞춰 보세요.\n\n"
             "모든 소리는 고음질로 녹음되었고 끊김 없이 반복됩니다. 백그라운드와 오프라인에서도 재생되며, 잠들기 전에 "
             "광고가 나오지 않습니다.\n\n"
             "'All Soundscapes'를 한 번 구매하면 모든 사운드를 사용할 수 있습니다.",
             "여름 뇌우를 포함한 새로운 사운드 8개가 추가되었습니다."}},
           {"zh-Hans",
            {"Driftwood 助眠白噪音", "雨声、海浪与壁炉", "睡眠,助眠,雨声,白噪音,海浪,壁炉,放松,午睡,专注,自然声音",
             "伴着小屋屋顶的雨声入睡。混合属于你的声音，在入睡时轻轻淡出。",
             "Driftwood 帮助你更快入睡、睡得更安稳。选择雨声、海浪、噼啪作响的壁炉或安静的森林，自由混合，"
             "并设置一个温柔淡出的定时器。\n\n"
             "所有声音均为高品质录音，可无缝循环播放。支持后台和离线播放，睡前绝不显示广告。\n\n"
             "一次购买“All Soundscapes”，即可解锁全部声音。",
             "新增 8 种声音，包括夏日雷雨。"}}},
      .versions = {{Platform::iOS, "4.0", kLive, 9, "400"}},
      .dailyDownloads = 70,
      .symbol = "moon.zzz.fill",
      .colors = {"6C8EBF", "2C3E66"},
      .reviews = {},
  });

  // Returning the local by name lets the compiler build it in place or move it, so the large table
  // is not copied here. An early return from this function would drop the apps that come after it.
  return apps;
}

// Builds the list of past events. Each entry gives the app's id, a kind as text, a whole number, a
// list of countries and a factor. The ids must match apps in the other table: "6741000106" is
// Brightloaf and "6741000101" is Quillnote. Nothing here checks that, so a mistyped id would
// compile and simply match no app. Countries are two-letter codes here but three-letter codes in
// the reviews (BR against BRA), so the two cannot be compared without a conversion. The lists have
// 20 and 14 countries and share five: TR, ID, VN, PL and TH.
std::vector<Event> makeEvents() {
  return {
      {"6741000106", "ppp-prices", 35,
       {"IN", "BR", "MX", "TR", "ID", "PH", "VN", "EG", "CO", "AR", "PL", "ZA", "TH", "MY", "PK", "NG", "UA", "PE",
        "CL", "RO"},
       2.4},
      {"6741000101", "add-all", 42, {"IT", "KR", "NL", "TR", "PL", "SE", "CN", "TW", "VN", "TH", "ID", "DK", "NO", "FI"},
       1.9},
  };
}

}  // namespace

// Gives access to the app table without building it again. The reference stays valid until static
// objects are destroyed at exit, and because the vector is const and is never resized, references
// to its elements stay valid for as long. Callers that want changed data have to work on a copy of
// their own.
const std::vector<App>& apps() {
  // A static inside a function is initialized when control first reaches it, exactly once even if
  // several threads arrive together. This also makes the table usable from the initializers of
  // other source files, where a global at namespace scope might not have been built yet. If
  // makeApps throws, for instance for lack of memory, the static stays uninitialized and the next
  // call tries again.
  static const std::vector<App> table = makeApps();
  return table;
}

// Works like apps() and is independent of it: asking for events does not build the app table, so
// the order of the two calls does not matter. To get from an event to its app, the caller has to
// search apps() for the event's id.
const std::vector<Event>& events() {
  // The const keeps the shared list the same for every caller, which is what allows several
  // threads to read it without a lock once it has been built.
  static const std::vector<Event> table = makeEvents();
  return table;
}

// Picks a sentence by language and ignores region and script: "de-DE" gives the German text,
// "es-ES" and "es-MX" both give the Spanish one, and "zh-Hans" gives the Chinese one. The result
// views a string literal, so it stays valid for the whole run and does not depend on the lifetime
// of the argument. The lookup works for any locale string and does not ask whether an app has a
// listing for it.
std::string_view whatsNewText(std::string_view locale) {
  // One row for each language other than English that occurs in the listings above. A listing in a
  // further language needs a row here too, or its text will be the English one. Keys must be
  // exactly two lower-case letters, since they are compared with a two-character prefix; a key
  // such as "pt-BR" could never match. The array is built at compile time, so a call does not
  // construct it.
  static constexpr std::pair<std::string_view, std::string_view> texts[] = {
      {"de", "Neue Widgets für den Sperrbildschirm und schnellere Synchronisierung."},
      {"fr", "Nouveaux widgets pour l'écran verrouillé et synchronisation plus rapide."},
      {"es", "Nuevos widgets para la pantalla bloqueada y sincronización más rápida."},
      {"it", "Nuovi widget per la schermata di blocco e sincronizzazione più veloce."},
      {"pt", "Novos widgets para a tela bloqueada e sincronização mais rápida."},
      {"ja", "ロック画面用の新しいウィジェットと、より速い同期。"},
      {"ko", "잠금 화면용 새 위젯과 더 빨라진 동기화."},
      {"nl", "Nieuwe widgets voor het toegangsscherm en snellere synchronisatie."},
      {"zh", "全新锁屏小组件，同步速度更快。"},
  };
  // Locale codes are ASCII; the first two bytes are the first two characters.
  std::string_view prefix = locale.substr(0, 2);
  // A linear search is enough for nine rows. The codes are all different, so at most one row can
  // match and the order of the rows has no effect on the result.
  for (const auto& [code, text] : texts) {
    // The comparison is case-sensitive and covers the full length of both sides. "DE-de" is cut to
    // "DE" and does not match "de", and a one-letter input such as "d" matches nothing because the
    // lengths differ.
    if (prefix == code) return text;
  }
  // Reached by English locales, which have no row of their own, and by every language missing from
  // the table: "en-GB" and "sv" both end here. An empty locale does too, because substr(0, 2) of
  // an empty view is allowed and gives an empty prefix. The function therefore always returns a
  // sentence, and callers cannot tell from the result whether English was asked for or was the
  // fallback.
  return "New Lock Screen widgets and faster sync.";
}

}  // namespace cvn::demo::DemoWorld
