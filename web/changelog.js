// The launcher's version history, newest first. A release adds its entry at the top of both lists;
// only ru is shown, en mirrors it.

export const changelog = {
  ru: [
    {
      version: '0.2.3',
      date: '2026-10-06',
      items: [
        'Сервер на главной, как в моде: статус, лица игроков в сети и время перезапуска с отсчётом за пять минут',
        'Лаунчер скрывается после запуска игры; в настройках можно выбрать: оставить, скрыть или закрыть вместе с игрой',
        'Linux: у игры своя запись «Hollowmere» в микшере громкости, а не общая «java» с чужой запомненной громкостью',
      ],
    },
    {
      version: '0.2.2',
      date: '2026-10-05',
      items: ['Меньше фризов в игре: настройки сборщика мусора Java для коротких пауз'],
    },
    {
      version: '0.2.1',
      date: '2026-10-04',
      items: ['Новая иконка лаунчера', 'Окно «Что нового»: показывается после обновления, открывается и из настроек'],
    },
    {
      version: '0.2.0',
      date: '2026-10-04',
      items: [
        'Вход, регистрация и сброс пароля, вход через Google',
        'Установка Java, Minecraft, NeoForge и файлов сервера',
        'Выбор сборки, скины с 3D-предпросмотром',
        'Самообновление лаунчера',
      ],
    },
  ],
  en: [
    {
      version: '0.2.3',
      date: '2026-10-06',
      items: [
        'Server on the home page, as in the mod: status, faces of the players online and the restart time with a '
          + 'five-minute countdown',
        'The launcher hides after the game starts; the settings choose: keep it, hide it or close it with the game',
        'Linux: the game has its own "Hollowmere" entry in the volume mixer instead of a shared "java" one with '
          + 'someone else\'s remembered volume',
      ],
    },
    {
      version: '0.2.2',
      date: '2026-10-05',
      items: ['Fewer stutters in game: Java garbage collector settings for short pauses'],
    },
    {
      version: '0.2.1',
      date: '2026-10-04',
      items: ['New launcher icon', '"What\'s new" window: shown after an update, also opened from the settings'],
    },
    {
      version: '0.2.0',
      date: '2026-10-04',
      items: [
        'Sign-in, registration and password reset, Google sign-in',
        'Installs Java, Minecraft, NeoForge and the server\'s files',
        'Pack choice, skins with a 3D preview',
        'Self-update of the launcher',
      ],
    },
  ],
};
